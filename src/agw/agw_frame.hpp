// The frames of the AGW packet engine protocol, as a software modem's AGW port speaks it over
// TCP: a 36-byte header (radio port, kind letter, PID, two callsigns of up to ten bytes, the
// data length, all little-endian) and then the data. The reader takes the stream in any
// pieces and gives whole frames; it never reads a socket.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace toblix::agw {

struct AgwFrame {
  std::uint8_t port = 0;  // the modem's radio port, 0 for the first
  char kind = 0;          // 'R' version, 'X' register, 'C' connect, 'D' data, ...
  std::uint8_t pid = 0;
  std::string from;  // a callsign with its SSID, as text; at most 9 characters go out
  std::string to;
  std::vector<std::uint8_t> data;
  bool operator==(const AgwFrame&) const = default;
};

constexpr std::size_t kAgwHeaderSize = 36;
// No AGW frame carries more than a few kilobytes; a header that claims more is not AGW.
constexpr std::uint32_t kAgwLargestData = 64 * 1024;

// Appends the frame's bytes to out.
void AppendAgwFrame(const AgwFrame& frame, std::vector<std::uint8_t>& out);

class AgwFrameReader {
 public:
  void Feed(std::span<const std::uint8_t> bytes);
  // The oldest whole frame, if one has arrived.
  std::optional<AgwFrame> Take();
  // The stream is not AGW (a header claimed an impossible length); nothing more is read.
  bool Broken() const { return broken_; }

 private:
  std::vector<std::uint8_t> pending_;
  std::size_t start_ = 0;
  bool broken_ = false;
};

}  // namespace toblix::agw
