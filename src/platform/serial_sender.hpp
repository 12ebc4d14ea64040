// Sending on an open serial line. DTR and RTS go up before the first byte (and again after the
// device came back); a line with modem lines takes each byte after clear-to-send, which the
// driver itself does not watch, and a line without them (a pseudo-terminal) is always clear
// to send and takes a whole block in as few writes as it will. Used on the session thread;
// the receive thread only tells it of a device that came back.
#pragma once

#include <atomic>
#include <cstdint>
#include <span>

#include "base/serial_device.hpp"

namespace toblix::platform {

class SerialReceiver;

class SerialSender {
 public:
  explicit SerialSender(const SerialReceiver& receiver) : receiver_(receiver) {}

  // A line just opened on fd, or (any thread) one that came back under the same number.
  void Attach(int fd);
  void Renewed(int fd);
  // Drops DTR and RTS and forgets the line.
  void Detach();

  tnc::SendResult Send(std::uint8_t b, Millis limit);
  std::size_t SendBlock(std::span<const std::uint8_t> bytes, Millis limit);

 private:
  bool Usable() const;
  void RaiseLines();
  bool WaitForClearToSend(std::int64_t deadline);
  // Writes some of bytes, waiting for room until deadline; how many, 0 when none could go.
  std::size_t WriteSome(std::span<const std::uint8_t> bytes, std::int64_t deadline);

  const SerialReceiver& receiver_;
  int fd_ = -1;
  // Set again by the receive thread when the device comes back.
  std::atomic<bool> modemLines_{false};
  std::atomic<bool> linesRaised_{false};
};

}  // namespace toblix::platform
