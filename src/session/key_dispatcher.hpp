// Key dispatch in a terminal session: every key becomes one dispatch code, which is looked
// up in one table of conditions and actions. A key whose condition fails in the current mode
// sounds the error beep and changes nothing.
#pragma once

#include <cstdint>

#include "session/feature_registry.hpp"
#include "session/session_screen.hpp"
#include "session/session_services.hpp"
#include "session/session_state.hpp"
#include "session/transmit_editor.hpp"

namespace toblix::session {

// The dispatch code of a key read as character code c and scan code s (s is 0 for an
// ordinary key, c is 0 for an extended one). 0 means an ordinary character.
std::uint8_t DispatchCode(std::uint8_t c, std::uint8_t s);

class KeyDispatcher {
 public:
  KeyDispatcher(SessionServices& services, SessionState& state, SessionScreen& screen,
                TransmitEditor& editor, const FeatureRegistry& features);

  // Called with the keyboard's window current and the cursor at its cursor (the transmit window
  // and the TransmitCursor, unless a feature's editor has taken the keyboard); returns with the
  // same window.
  void DispatchKey(std::uint8_t c, std::uint8_t s);

 private:
  enum class Condition : std::uint8_t;
  struct Entry;
  static const Entry* Find(std::uint8_t code);
  bool Holds(Condition condition) const;
  void Act(const Entry* entry, KeyboardTakeover* taken);

  void TypeCharacter();
  void CtrlC();
  void ExtendedMinus();
  void ExtendedBackspace();
  void CtrlT();
  void CtrlW();
  void Leave();
  void ToggleInsertKey();
  void FollowSentText();
  void Home();
  void SelectTransmitThenFeature();
  void SelectTransmitWindow();

  SessionServices& services_;
  SessionState& state_;
  SessionScreen& screen_;
  TransmitEditor& editor_;
  const FeatureRegistry& features_;
  std::uint8_t c_ = 0;
  std::uint8_t code_ = 0;
};

}  // namespace toblix::session
