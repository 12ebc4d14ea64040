// The AX.25 link as the built-in command-mode TNC drives it: one connection at a time to one
// far station, unproto (UI) frames, and what is heard on the channel. It is realised over a
// software modem's AGW port (the modem does AX.25) and over a KISS TNC with our own connected
// mode. A link is not thread-safe: its owner makes every call, and the link reports back
// through its LinkListener from inside those calls only (Feed, a timer, Connect, ...).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace toblix::ax25 {

// A station's callsign and SSID: "N0CALL-3" is {"N0CALL", 3}; "N0CALL" has SSID 0.
struct Callsign {
  std::string call;  // upper case letters and digits, 1 to 6 of them
  int ssid = 0;      // 0 to 15
  bool operator==(const Callsign&) const = default;
};

// Upper-cases text; nothing when it is not a call of 1 to 6 letters and digits with an
// optional "-0".."-15".
std::optional<Callsign> ParseCallsign(std::string_view text);
// "N0CALL-3", or "N0CALL" for SSID 0.
std::string FormatCallsign(const Callsign& callsign);

// One frame heard on the channel, for the monitor and MHEARD.
struct HeardFrame {
  Callsign from;
  Callsign to;
  std::vector<Callsign> via;
  std::vector<bool> repeated;  // per digipeater: its has-been-repeated bit
  std::string kind;            // "UI", "I", "SABM", "UA", "DISC", "DM", "RR", ...
  std::vector<std::uint8_t> info;
};

class LinkListener {
 public:
  virtual ~LinkListener() = default;
  // Our connect was answered, or a far station connected to our call.
  virtual void Connected(const Callsign& peer) = 0;
  // The connection ended: reason is empty for an orderly end, else the words to show
  // (for example "retry count exceeded", or what the modem said).
  virtual void Disconnected(std::string_view reason) = 0;
  // Data from the far station, in order, each byte once.
  virtual void Received(std::span<const std::uint8_t> data) = 0;
  // A frame heard on the channel (only while the monitor is on).
  virtual void Heard(const HeardFrame& frame) = 0;
};

class PacketLink {
 public:
  virtual ~PacketLink() = default;
  virtual void SetListener(LinkListener* listener) = 0;
  // Our call: incoming connects to it are accepted, and it is the source of what we send.
  virtual void SetMyCall(const Callsign& mine) = 0;
  virtual void Connect(const Callsign& to, std::span<const Callsign> via) = 0;
  virtual void Disconnect() = 0;
  // One I frame's worth of data (at most the TNC's PACLEN) for the far station.
  virtual void Send(std::span<const std::uint8_t> data) = 0;
  // Frames given to Send and not yet acknowledged by the far station (or, over AGW, still
  // outstanding in the modem): the TNC holds back its sender while this is a window or more.
  virtual std::size_t Outstanding() const = 0;
  virtual void SendUnproto(const Callsign& to, std::span<const Callsign> via,
                           std::span<const std::uint8_t> info) = 0;
  virtual void SetMonitor(bool on) = 0;
  // A link parameter set at cmd: (TXDELAY, PERSIST, SLOTTIME, MAXFRAME, FRACK, RETRY, CHECK,
  // ...); false when this link has no such parameter or the value is out of its range.
  virtual bool SetParameter(std::string_view name, int value) {
    (void)name;
    (void)value;
    return false;
  }
};

}  // namespace toblix::ax25
