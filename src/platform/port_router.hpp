// Port 1 and port 2 as the session opens them: each names a local serial device, a network
// port (tcp://HOST:PORT, rfc2217://HOST:PORT) or the built-in TNC over an AGW port
// (agw://HOST:PORT/CALL) or a KISS TNC (kiss+tcp://HOST:PORT/CALL, kiss:DEVICE/CALL), and the
// router hands each operation to the one that is open.
// Port 2 falls back to port 1 when it names a local device that does not exist.
#pragma once

#include <string>

#include "platform/agw_serial_device.hpp"
#include "platform/kiss_serial_device.hpp"
#include "platform/network_serial_device.hpp"
#include "platform/posix_serial_device.hpp"

namespace toblix::platform {

class PortRouter : public tnc::SerialDevice {
 public:
  PortRouter(SerialDevicePaths paths, PosixSerialDevice& local, NetworkSerialDevice& network,
             AgwSerialDevice& agw, KissSerialDevice& kiss)
      : paths_(std::move(paths)), local_(local), network_(network), agw_(agw), kiss_(kiss) {}

  tnc::OpenResult Open(int port, const tnc::LineParameters& line, tnc::RxRing& ring) override;
  void Close() override;
  tnc::SendResult Send(std::uint8_t b, Millis limit) override;
  // Handed on whole, so the open device can write a block in one go where it may.
  std::size_t SendBlock(std::span<const std::uint8_t> bytes, Millis limit) override;
  tnc::LinkChange TakeLinkChange() override;

 private:
  enum class Device : std::uint8_t { kLocal, kNetwork, kAgw, kKiss };

  SerialDevicePaths paths_;
  PosixSerialDevice& local_;
  NetworkSerialDevice& network_;
  AgwSerialDevice& agw_;
  KissSerialDevice& kiss_;
  Device open_ = Device::kLocal;
};

}  // namespace toblix::platform
