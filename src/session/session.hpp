// One terminal session as an object: made at session start (so its state starts fresh),
// run until the operator leaves, then gone. The loop takes at most one key per pass and
// handles received bytes in runs while no key waits; while a feature's pump has more to go (a
// file being sent), each pass runs it instead and keys wait. When nothing is waiting it sleeps on
// the keyboard, the receive thread's wake-up and its next timer: it never spins. The screen reaches
// the terminal only when the loop is about to wait, or at a steady rate while received text pours
// in.
#pragma once

#include <cstdint>
#include <optional>

#include "session/feature_registry.hpp"
#include "session/history.hpp"
#include "session/key_dispatcher.hpp"
#include "session/session_feature.hpp"
#include "session/session_screen.hpp"
#include "session/session_services.hpp"
#include "session/session_state.hpp"
#include "session/transmit_editor.hpp"

namespace toblix::session {

// How often the terminal is brought up to date while received text keeps the loop busy.
inline constexpr Millis kBusyRefreshInterval = 25;
// Reading the clock costs as much as handling a byte, so a busy loop looks at it only this
// often (a pass takes well under a microsecond).
inline constexpr int kPassesBetweenClockLooks = 64;
// The most received bytes handled in one go before the loop looks round again.
inline constexpr int kReceiveRun = 256;
// How often the shift and lock state is looked at where the terminal can see it.
inline constexpr Millis kShiftPollInterval = 50;
// How long the TNC's answer to the mode-exit commands is shown, and the pause after it.
inline constexpr Millis kDrainTime = 1000;
inline constexpr Millis kAfterDrainDelay = 1000;

class Session {
 public:
  explicit Session(SessionServices& services, const FeatureFactories& features = kNoFeatures);
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  // An unwinding session (a signal ends the program, an error) still tears its features down.
  ~Session();

  void Run();

  SessionState& State() { return state_; }
  Histories& GetHistories() { return histories_; }
  FeatureRegistry& Features() { return registry_; }

 private:
  void Start();
  void ShowWhyThePortIsClosed();
  void MakeFeatures();
  void DropFeatures();
  // One pass; returns whether it found a key or a received byte to handle.
  bool Pass();
  void ReceiveBytes(std::uint8_t b);
  bool ReceiveByte(std::uint8_t b);
  bool ReceiveRunGoesOn(int handled, bool keyWaiting) const;
  void ShowLinkChange(tnc::LinkChange change);
  void RefreshModifiers();
  bool ShiftPollDue(Millis now) const;
  std::optional<Millis> NextTimeout() const;
  void End();
  void DrainAnswer();
  bool ShowAnswerBytes();

  SessionServices& services_;
  SessionState state_;
  Histories histories_;
  FeatureRegistry registry_;
  SessionScreen screen_;
  TransmitEditor editor_;
  KeyDispatcher dispatcher_;
  const FeatureFactories& factories_;
  SessionContext context_;
  // Made after the session has started, destroyed (in reverse order) when its loop ends, by
  // whatever way it ends.
  std::vector<std::unique_ptr<SessionFeature>> features_;
  Millis lastRefresh_ = 0;
  Millis lastShiftPoll_ = 0;
  bool modifiersDue_ = true;
  bool lineLost_ = false;
  bool sendRunning_ = false;  // a feature's pump has more to go (a file being sent)
};

}  // namespace toblix::session
