// The port driver over a SerialDevice: the PC BIOS serial-initialisation byte and its
// decoding, opening with the Settings' parameters, and sending with the time-out report.
// The port is either open with the device feeding the ring, or closed with nothing running.
#include "tnc/serial_port.hpp"

#include <array>
#include <utility>

#include "base/line_path.hpp"

namespace toblix::tnc {
namespace {

struct BaudCode {
  int baud;
  std::uint8_t code;
};

constexpr std::array<BaudCode, 8> kBaudTable{{
    {110, 0x00},
    {150, 0x20},
    {300, 0x40},
    {600, 0x60},
    {1200, 0x80},
    {2400, 0xA0},
    {4800, 0xC0},
    {9600, 0xE0},
}};

constexpr std::uint8_t kParityEven = 0x18;
constexpr std::uint8_t kParityOdd = 0x08;
constexpr std::uint8_t kParityMask = 0x18;
constexpr std::uint8_t kTwoStopBits = 0x04;
constexpr std::uint8_t kSevenBits = 0x02;
constexpr std::uint8_t kEightBits = 0x03;
constexpr std::uint8_t kWordMask = 0x03;

std::uint8_t BaudCodeFor(int baud) {
  // The search stops at the last row, so a rate not in the table gives the 9600 code.
  std::size_t row = 0;
  while (row + 1 < kBaudTable.size() && kBaudTable[row].baud != baud)
    ++row;
  return kBaudTable[row].code;
}

}  // namespace

std::uint8_t PortParameterByte(int baud, char parity, int wordsize, int stopbit) {
  std::uint8_t byte = BaudCodeFor(baud);
  if (parity == 'E' || parity == 'e') {
    byte |= kParityEven;
  } else if (parity == 'O' || parity == 'o') {
    byte |= kParityOdd;
  }
  byte |= wordsize == 7 ? kSevenBits : kEightBits;
  if (stopbit == 2) byte |= kTwoStopBits;
  return byte;
}

LineParameters DecodePortParameterByte(std::uint8_t byte) {
  LineParameters line;
  line.baud = kBaudTable[byte >> 5].baud;
  switch (byte & kParityMask) {
    case kParityEven:
      line.parity = Parity::kEven;
      break;
    case kParityOdd:
      line.parity = Parity::kOdd;
      break;
    default:  // 00 and 10 both mean no parity to the BIOS
      line.parity = Parity::kNone;
      break;
  }
  line.stopBits = (byte & kTwoStopBits) != 0 ? 2 : 1;
  line.dataBits = 5 + (byte & kWordMask);
  return line;
}

bool SerialPort::OpenPort(int port, int baud, char parity, int wordsize, int stopbit) {
  if (open_) ClosePort();
  ring_.Reset();
  const LineParameters line =
      DecodePortParameterByte(PortParameterByte(baud, parity, wordsize, stopbit));
  lastOpen_ = device_.Open(port, line, ring_);
  open_ = lastOpen_.Opened();
  lost_ = false;
  waiting_ = LinkChange::kNone;
  return open_;
}

void SerialPort::ClosePort() {
  if (!open_) return;
  device_.Close();
  open_ = false;
}

TOBLIX_LINE_PATH LinkChange SerialPort::TakeLinkChange() {
  if (!open_) return LinkChange::kNone;
  const LinkChange change = waiting_ != LinkChange::kNone
                                ? std::exchange(waiting_, LinkChange::kNone)
                                : device_.TakeLinkChange();
  if (change != LinkChange::kNone) lost_ = change == LinkChange::kLost;
  return change;
}

bool SerialPort::LineLost() {
  if (!open_) return false;
  if (waiting_ == LinkChange::kNone) waiting_ = device_.TakeLinkChange();
  if (waiting_ != LinkChange::kNone) return waiting_ == LinkChange::kLost;
  return lost_;
}

bool SerialPort::SendAll(std::string_view s) {
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(s.data()),
                                            s.size());
  return open_ && device_.SendBlock(bytes, kSendWaitLimit) == bytes.size();
}

void SerialPort::SendByte(std::uint8_t b) {
  if (open_ && device_.Send(b, kSendWaitLimit) == SendResult::kSent) return;
  timeouts_.SendTimedOut();
}

// The bytes go out in blocks where the device can take them so. A byte whose wait ran out is
// reported and skipped, and the string goes on with the next, as byte by byte.
void SerialPort::SendString(std::string_view s) {
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(s.data()),
                                            s.size());
  std::size_t at = 0;
  while (at < bytes.size()) {
    at += SendSome(bytes.subspan(at));
    if (at == bytes.size()) break;
    ReportTimeout();
    ++at;
  }
}

}  // namespace toblix::tnc
