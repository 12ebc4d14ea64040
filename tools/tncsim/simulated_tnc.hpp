// The simulated TNC as a pure state machine: bytes from the host and the passing of time go
// in, the bytes the TNC sends back collect in Output(). It knows no device and reads no clock;
// the caller passes the time in and writes the output out.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tools/tncsim/flood_text.hpp"
#include "tools/tncsim/output_queue.hpp"
#include "tools/tncsim/remote_station.hpp"
#include "tools/tncsim/tnc_clock.hpp"
#include "tools/tncsim/yapp_peer.hpp"

namespace toblix::tncsim {

using SteadyTime = std::chrono::steady_clock::time_point;

struct Moment {
  SteadyTime steady;
  CalendarSeconds local;  // the host computer's local wall-clock time
};

struct Behaviour {
  bool quiet = false;  // no unprompted remote traffic
  std::chrono::milliseconds interval{8000};
  std::uint64_t floodBytes = 0;
  std::uint32_t seed = 0;
};

enum class TncState { Command, Converse, Transparent };

class SimulatedTnc {
 public:
  explicit SimulatedTnc(const Behaviour& behaviour);

  void Receive(std::string_view bytes, const Moment& now);
  // Sends the remote station's next line when it is due; hostKeepingUp is false while the
  // host has not yet read what was sent before, and the line is then skipped.
  void Tick(const Moment& now, bool hostKeepingUp);
  std::optional<SteadyTime> NextTimer() const;
  // The host closed the device: back to command mode, unsent output and any flood dropped.
  void HostClosed();
  // Keeps a flood that is under way topped up in Output().
  void TopUp();

  // The far station of a YAPP transfer once the TNC is transparent.
  void SetYappPeer(YappPeer peer) { yapp_ = std::move(peer); }
  const YappPeer& Yapp() const { return yapp_; }

  OutputQueue& Output() { return out_; }
  TncState State() const { return state_; }
  const std::string& Mode() const { return mode_; }

 private:
  void CommandByte(unsigned char b, const Moment& now);
  void ConverseByte(unsigned char b);
  void TransparentByte(unsigned char b, const Moment& now);
  void RunLine(const Moment& now);
  bool Execute(std::string_view line, const Moment& now);
  bool SelectMode(std::string_view word, const Moment& now);
  // One handler per command word: false when the rest of the line does not fit the command.
  bool NoCommand(std::string_view rest, const Moment& now);
  bool MonitorCommand(std::string_view rest, const Moment& now);
  bool ConverseCommand(std::string_view rest, const Moment& now);
  bool ConnectCommand(std::string_view rest, const Moment& now);
  bool DisconnectCommand(std::string_view rest, const Moment& now);
  bool TransparentCommand(std::string_view rest, const Moment& now);
  bool SetClockCommand(std::string_view rest, const Moment& now);
  bool ShowClockCommand(std::string_view rest, const Moment& now);
  bool HelpCommand(std::string_view rest, const Moment& now);
  void EnterCommandMode();
  void EnterConverseMode(const Moment& now, std::string call = {});
  void SessionBegins(const Moment& now);
  void AnswerIncomingCall(const Moment& now);
  bool TrafficEnabled() const { return !behaviour_.quiet && behaviour_.floodBytes == 0; }
  bool HoldingReplies() const { return behaviour_.floodBytes > 0 && !floodFinished_; }

  void Say(std::string_view text);
  void SayLine(std::string_view text);
  void StartLine();
  void Prompt();

  Behaviour behaviour_;
  RemoteStation remote_;
  TncClock clock_;
  FloodSource flood_;
  bool floodStarted_ = false;
  bool floodFinished_ = false;
  OutputQueue out_;
  std::string held_;  // replies held back until a flood has gone out
  std::string scratch_;
  bool atLineStart_ = true;   // the replies so far end with a line end
  bool promptShown_ = false;  // the replies so far end with the prompt
  TncState state_ = TncState::Command;
  std::string mode_ = "packet";
  bool monitor_ = false;
  bool connected_ = false;
  std::string line_;
  bool afterCtrlC_ = false;
  int ctrlCRun_ = 0;
  SteadyTime lastTransparentByte_{};
  YappPeer yapp_;
  SteadyTime nextRemoteLine_{};
  // In packet mode a station calls in a little after the host starts a session, so a
  // newcomer sees traffic without knowing the TNC's commands.
  std::optional<SteadyTime> incomingCallAt_;
};

}  // namespace toblix::tncsim
