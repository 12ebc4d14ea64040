// Port 1 and port 2 as the session opens them: each names a local serial device or a network
// port (tcp://HOST:PORT, rfc2217://HOST:PORT), and the router hands each operation to the one
// that is open. Port 2 falls back to port 1 when it names a local device that does not exist.
#pragma once

#include <string>

#include "base/serial_device.hpp"
#include "platform/network_serial_device.hpp"
#include "platform/posix_serial_device.hpp"

namespace toblix::platform {

class PortRouter : public tnc::SerialDevice {
 public:
  PortRouter(SerialDevicePaths paths, PosixSerialDevice& local, NetworkSerialDevice& network)
      : paths_(std::move(paths)), local_(local), network_(network) {}

  tnc::OpenResult Open(int port, const tnc::LineParameters& line, tnc::RxRing& ring) override;
  void Close() override;
  tnc::SendResult Send(std::uint8_t b, Millis limit) override;
  // Handed on whole, so the open device can write a block in one go where it may.
  std::size_t SendBlock(std::span<const std::uint8_t> bytes, Millis limit) override;
  tnc::LinkChange TakeLinkChange() override;

 private:
  SerialDevicePaths paths_;
  PosixSerialDevice& local_;
  NetworkSerialDevice& network_;
  bool networkOpen_ = false;
};

}  // namespace toblix::platform
