// The TNC's serial port as the session uses it: OpenPort with the Settings' parameters,
// TakeByte from the RxRing, SendByte and SendString with the clear-to-send wait and its
// "<<<TIMEOUT>>>" report in the current window.
#pragma once

#include <cstdint>
#include <string_view>

#include "screen/text_console.hpp"
#include "tnc/rx_ring.hpp"
#include "tnc/serial_device.hpp"

namespace toblix::tnc {

// How long a byte may wait for clear-to-send: a TNC with a full buffer may hold it low for a
// long while, and a short limit would cut packets.
inline constexpr tnc::Millis kSendWaitLimit = 60'000;

// The PC BIOS serial-initialisation byte for these parameters, and what it encodes.
std::uint8_t PortParameterByte(int baud, char parity, int wordsize, int stopbit);
LineParameters DecodePortParameterByte(std::uint8_t byte);

class SerialPort {
 public:
  SerialPort(SerialDevice& device, screen::TextConsole& console)
      : device_(device), console_(console) {}
  ~SerialPort() { ClosePort(); }

  bool OpenPort(int port, int baud, char parity, int wordsize, int stopbit);
  void ClosePort();
  bool IsOpen() const { return open_; }
  // How the last OpenPort went, with the reason when it failed.
  const OpenResult& LastOpen() const { return lastOpen_; }
  bool TakeByte(std::uint8_t& b) { return ring_.Take(b); }
  void SendByte(std::uint8_t b);
  void SendString(std::string_view s);

  RxRing& Ring() { return ring_; }

 private:
  SerialDevice& device_;
  screen::TextConsole& console_;
  RxRing ring_;
  bool open_ = false;
  OpenResult lastOpen_;
};

}  // namespace toblix::tnc
