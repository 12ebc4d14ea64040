// YAPP packets: the two-byte control packets, the header, data and text packets with their
// length byte, how they are written, and a reader that takes bytes one at a time and gives
// packets. The reader knows no link and no clock, so a test or a fuzzer feeds it exactly the
// bytes of a case; waiting for the bytes is the engine's business.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace toblix::transfer {

enum class PacketType : std::uint8_t {
  kNone,  // an unrecognised packet, or a wait ended by Esc
  kRR,
  kRF,
  kAF,
  kAT,
  kCA,
  kSI,
  kEnq2,
  kOtherEnq,
  kHD,
  kDT,
  kEF,
  kET,
  kNR,
  kCN,
  kTX,
  kTimeout,
};

namespace yapp {
constexpr std::uint8_t kAck = 0x06;
constexpr std::uint8_t kEnq = 0x05;
constexpr std::uint8_t kSoh = 0x01;  // HD
constexpr std::uint8_t kStx = 0x02;  // DT
constexpr std::uint8_t kEtx = 0x03;  // EF
constexpr std::uint8_t kEot = 0x04;  // ET
constexpr std::uint8_t kDle = 0x10;  // TX
constexpr std::uint8_t kNak = 0x15;  // NR
constexpr std::uint8_t kCan = 0x18;  // CN

// The packets this program sends, as they go on the line.
constexpr std::string_view kSI{"\x05\x01", 2};
constexpr std::string_view kRR{"\x06\x01", 2};
constexpr std::string_view kRF{"\x06\x02", 2};
constexpr std::string_view kAF{"\x06\x03", 2};
constexpr std::string_view kAT{"\x06\x04", 2};
constexpr std::string_view kCA{"\x06\x05", 2};
constexpr std::string_view kEF{"\x03\x01", 2};
constexpr std::string_view kET{"\x04\x01", 2};
constexpr std::string_view kCN{"\x18\x00", 2};

constexpr std::size_t kMaxData = 256;
constexpr std::size_t kMaxHeader = 255;
}  // namespace yapp

struct Packet {
  PacketType type = PacketType::kNone;
  std::size_t length = 0;  // of body
  std::array<std::uint8_t, yapp::kMaxData> body{};

  std::string_view Body() const { return {reinterpret_cast<const char*>(body.data()), length}; }
};

class PacketReader {
 public:
  // Starts a new packet.
  void Reset() { *this = PacketReader(); }
  // Takes the next byte; true when the packet is complete (it is then in Result()).
  bool Feed(std::uint8_t b);
  const Packet& Result() const { return packet_; }

 private:
  enum class Step : std::uint8_t { kFirst, kSecond, kLength, kBody };
  bool Second(std::uint8_t b);

  Step step_ = Step::kFirst;
  std::uint8_t first_ = 0;
  std::size_t expected_ = 0;
  Packet packet_;
};

// The header a sender gives for a file: its name without any folder, NUL, the size in
// decimal, NUL. The name is cut so that the whole header fits its one length byte.
std::string BuildHeader(std::string_view path, std::int64_t size);
// A header's fields in its own form: name, NUL, size, NUL.
std::string HeaderText(std::string_view name, std::string_view size);

// What a received header says. Senders differ: some add further fields (a date), some pad
// the size with blanks, some put a path in the name. Only the name and size are kept.
struct HeaderFields {
  std::string name;
  std::string size;
};
HeaderFields ParseHeader(std::string_view body);

}  // namespace toblix::transfer
