// The TNC built into Toblix: a packet TNC's command line (cmd:), converse mode and
// transparent mode, over a PacketLink that carries the AX.25. Pure: the owner hands it the
// bytes the session sent, calls Poll when NextDeadline comes, and passes Output() to the
// session. All time comes from the clock, so a test drives the guard times by hand.
// Not thread-safe; the link must call back only from inside calls made through this object.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ax25/packet_link.hpp"
#include "tnc/clock.hpp"

namespace toblix::builtin_tnc {

enum class TncMode : std::uint8_t { kCommand, kConverse, kTransparent };

class BuiltinTnc : private ax25::LinkListener {
 public:
  BuiltinTnc(ax25::PacketLink& link, tnc::Clock& clock, const ax25::Callsign& mine);
  ~BuiltinTnc() override;
  BuiltinTnc(const BuiltinTnc&) = delete;
  BuiltinTnc& operator=(const BuiltinTnc&) = delete;

  void FromSession(std::span<const std::uint8_t> bytes);
  // Ends transparent mode once the guard time after three Ctrl-C has passed, sends what is
  // held when the link has room or the packet time has run out.
  void Poll();
  std::optional<tnc::Millis> NextDeadline() const;
  // False while a packet's worth of data waits behind a full window: the session must hold
  // its next byte, as a serial TNC holds clear-to-send low.
  bool ClearToSend() const;
  // Bytes for the session; the owner erases what it has passed on.
  std::string& Output() { return out_; }
  TncMode Mode() const { return mode_; }
  // The session's line went away and came back, or the session ended: back to command mode
  // with nothing half-typed, the connection left as it is.
  void Reset();

  static constexpr std::size_t kDefaultPaclen = 128;
  static constexpr std::size_t kDefaultWindow = 7;
  // Silence before and after three Ctrl-C that end transparent mode.
  static constexpr tnc::Millis kGuardMs = 500;
  // A part packet of transparent data goes once the session has paused this long.
  static constexpr tnc::Millis kPacketTimeMs = 20;

 private:
  struct HeardStation {
    std::string call;
    tnc::Millis at;
  };

  void Connected(const ax25::Callsign& peer) override;
  void Disconnected(std::string_view reason) override;
  void Received(std::span<const std::uint8_t> data) override;
  void Heard(const ax25::HeardFrame& frame) override;

  void CommandByte(std::uint8_t b);
  void ConverseByte(std::uint8_t b);
  void TransparentByte(std::uint8_t b, tnc::Millis now);
  void ReleaseHeldCtrlC();
  void RunLine(std::string_view line);
  bool Execute(std::string_view word, std::string_view rest);
  bool MyCallCommand(std::string_view rest);
  bool ConnectCommand(std::string_view rest);
  bool DisconnectCommand(std::string_view rest);
  bool MonitorCommand(std::string_view rest);
  bool MheardCommand(std::string_view rest);
  bool UnprotoCommand(std::string_view rest);
  bool DaytimeCommand(std::string_view rest);
  bool DayCommand(std::string_view rest);
  bool HelpCommand(std::string_view rest);
  bool NumberCommand(std::string_view word, std::string_view rest);
  void EnterCommandMode();
  void EnterConverseMode();
  void Say(std::string_view text);
  void SayLine(std::string_view text);
  // Ends the line the session is on, unless it has just been ended.
  void StartLine();
  void Prompt();
  void Pump();
  std::string TimeOfDay(tnc::Millis at);

  ax25::PacketLink& link_;
  tnc::Clock& clock_;
  ax25::Callsign mine_;
  TncMode mode_ = TncMode::kCommand;
  std::string out_;
  char lastSaid_ = '\n';
  std::string line_;  // the command or converse line being typed
  bool afterCtrlC_ = false;
  std::optional<ax25::Callsign> peer_;
  bool connecting_ = false;
  bool monitor_ = false;
  ax25::Callsign unproto_{"CQ", 0};
  std::vector<ax25::Callsign> unprotoVia_;
  std::size_t paclen_ = kDefaultPaclen;
  std::size_t window_ = kDefaultWindow;
  // Data for the far station not yet handed to the link, in order.
  std::vector<std::uint8_t> pending_;
  tnc::Millis lastTransparentByte_ = 0;
  int heldCtrlC_ = 0;  // Ctrl-C held back in transparent mode: the start of an exit, or data
  std::vector<HeardStation> heard_;  // most recent first
  // The TNC's clock: seconds added to the computer's local time (DAYTIME sets it).
  std::int64_t clockOffset_ = 0;
};

}  // namespace toblix::builtin_tnc
