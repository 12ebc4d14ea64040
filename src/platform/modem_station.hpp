// The modem side of one connection of the built-in TNC: the link it carries (over an AGW
// port, or our own connected mode over KISS), the bytes it has for the modem, and the timers
// it keeps. Pure; the device that owns it makes every call under its lock.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "ax25/packet_link.hpp"
#include "base/time_source.hpp"

namespace toblix::platform {

class ModemStation {
 public:
  enum class Greeting : std::uint8_t { kWaiting, kReady, kFailed };

  virtual ~ModemStation() = default;
  virtual ax25::PacketLink& Link() = 0;
  // Whether the modem has answered what opening asked it; kFailed with the words why.
  virtual Greeting State(std::string& why) const = 0;
  // What to say when the modem does not answer the greeting at all.
  virtual std::string Silent() const = 0;
  // The modem has shown it does not speak the protocol: the connection is given up.
  virtual bool Broken() const = 0;
  virtual void Feed(std::span<const std::uint8_t> bytes) = 0;
  // Bytes for the modem, in order; the device sends them and erases what went.
  virtual std::vector<std::uint8_t>& Output() = 0;
  virtual std::optional<Millis> NextDeadline() const = 0;
  // Runs what is due at now.
  virtual void Poll(Millis now) = 0;
};

}  // namespace toblix::platform
