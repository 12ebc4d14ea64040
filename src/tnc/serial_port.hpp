// The TNC's serial port as the session uses it: OpenPort with the Settings' parameters,
// TakeByte from the RxRing, SendByte and SendString with the clear-to-send wait, and a report
// for each byte that could not go out (the screen shows "<<<TIMEOUT>>>").
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "base/rx_ring.hpp"
#include "base/serial_device.hpp"

namespace toblix::tnc {

// How long a byte may wait for clear-to-send: a TNC with a full buffer may hold it low for a
// long while, and a short limit would cut packets.
inline constexpr Millis kSendWaitLimit = 60'000;

// The PC BIOS serial-initialisation byte for these parameters, and what it encodes.
std::uint8_t PortParameterByte(int baud, char parity, int wordsize, int stopbit);
LineParameters DecodePortParameterByte(std::uint8_t byte);

// Told of each byte that timed out waiting for clear-to-send, or found the port closed.
class SendTimeoutReport {
 public:
  virtual ~SendTimeoutReport() = default;
  virtual void SendTimedOut() = 0;
};

class SerialPort {
 public:
  SerialPort(SerialDevice& device, SendTimeoutReport& timeouts)
      : device_(device), timeouts_(timeouts) {}
  ~SerialPort() { ClosePort(); }

  bool OpenPort(int port, int baud, char parity, int wordsize, int stopbit);
  void ClosePort();
  bool IsOpen() const { return open_; }
  // How the last OpenPort went, with the reason when it failed.
  const OpenResult& LastOpen() const { return lastOpen_; }
  bool TakeByte(std::uint8_t& b) { return ring_.Take(b); }
  void SendByte(std::uint8_t b);
  void SendString(std::string_view s);
  // Sends s as SendString does, but stops at the first byte that cannot go and reports
  // nothing: false then, and the caller says what became of it.
  bool SendAll(std::string_view s);
  // Sends bytes in order, in blocks where the device takes them so, until one's wait runs
  // out; how many went. That byte is not reported: the caller does so with ReportTimeout
  // where the report belongs on its screen, and goes on after it.
  std::size_t SendSome(std::span<const std::uint8_t> bytes) {
    return open_ ? device_.SendBlock(bytes, kSendWaitLimit) : 0;
  }
  void ReportTimeout() { timeouts_.SendTimedOut(); }
  // A loss or return of the open line not yet shown; kNone while the port is closed.
  LinkChange TakeLinkChange();
  // Whether the open line is gone, by the changes taken so far and the next one waiting,
  // which stays for TakeLinkChange.
  bool LineLost();

  RxRing& Ring() { return ring_; }

 private:
  SerialDevice& device_;
  SendTimeoutReport& timeouts_;
  RxRing ring_;
  bool open_ = false;
  bool lost_ = false;                       // by the changes taken
  LinkChange waiting_ = LinkChange::kNone;  // looked at by LineLost, not yet taken
  OpenResult lastOpen_;
};

}  // namespace toblix::tnc
