// The AGW header: bytes 0 port, 4 kind, 6 PID, 8..17 from, 18..27 to, 28..31 data length,
// 32..35 unused; every other byte is zero.
#include "agw/agw_frame.hpp"

#include <algorithm>

namespace toblix::agw {
namespace {

constexpr std::size_t kCallField = 10;
constexpr std::size_t kFromAt = 8;
constexpr std::size_t kToAt = 18;
constexpr std::size_t kLengthAt = 28;

void PutCall(const std::string& call, std::uint8_t* field) {
  // The last byte stays zero, so a reader that wants a C string gets one.
  const std::size_t n = std::min(call.size(), kCallField - 1);
  // Relies on the field being zero already, as the resize in AppendAgwFrame leaves it.
  std::copy_n(call.begin(), n, field);
}

// Stops at the first zero or after ten bytes, so a field without a terminator is read no further.
// Spaces are dropped wherever they stand, so a padded call compares equal to the plain text.
std::string GetCall(const std::uint8_t* field) {
  std::string call;
  for (std::size_t i = 0; i < kCallField && field[i] != 0; ++i) {
    const auto c = static_cast<char>(field[i]);
    if (c != ' ') call += c;
  }
  return call;
}

std::uint32_t GetLength(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

}  // namespace

void AppendAgwFrame(const AgwFrame& frame, std::vector<std::uint8_t>& out) {
  const std::size_t at = out.size();
  out.resize(at + kAgwHeaderSize, 0);
  // Points into out, so the header must be filled before the insert below, which may reallocate.
  std::uint8_t* header = out.data() + at;
  header[0] = frame.port;
  header[4] = static_cast<std::uint8_t>(frame.kind);
  header[6] = frame.pid;
  PutCall(frame.from, header + kFromAt);
  PutCall(frame.to, header + kToAt);
  const auto length = static_cast<std::uint32_t>(frame.data.size());
  // Least significant byte first: 300 goes out as 0x2C, 0x01, 0, 0.
  for (int i = 0; i < 4; ++i)
    header[kLengthAt + i] = static_cast<std::uint8_t>(length >> (8 * i));
  out.insert(out.end(), frame.data.begin(), frame.data.end());
}

void AgwFrameReader::Feed(std::span<const std::uint8_t> bytes) {
  if (broken_) return;
  if (start_ > 0 && start_ == pending_.size()) {
    pending_.clear();
    start_ = 0;
  }
  pending_.insert(pending_.end(), bytes.begin(), bytes.end());
}

std::optional<AgwFrame> AgwFrameReader::Take() {
  if (broken_ || pending_.size() - start_ < kAgwHeaderSize) return std::nullopt;
  const std::uint8_t* header = pending_.data() + start_;
  const std::uint32_t length = GetLength(header + kLengthAt);
  // Judged before waiting for the data, so a false length cannot make the buffer grow towards 4
  // GB.
  if (length > kAgwLargestData) {
    broken_ = true;
    pending_.clear();
    start_ = 0;
    return std::nullopt;
  }
  // start_ has not moved, so the next call reads the same header again.
  if (pending_.size() - start_ < kAgwHeaderSize + length) return std::nullopt;
  AgwFrame frame;
  frame.port = header[0];
  frame.kind = static_cast<char>(header[4]);
  frame.pid = header[6];
  frame.from = GetCall(header + kFromAt);
  frame.to = GetCall(header + kToAt);
  frame.data.assign(header + kAgwHeaderSize, header + kAgwHeaderSize + length);
  start_ += kAgwHeaderSize + length;
  // Erasing shifts the unread tail, so it waits until that tail is shorter than what goes: with
  // start_ at 5000, 8000 pending bytes are compacted and 12000 are not.
  if (start_ > 4096 && start_ * 2 > pending_.size()) {
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(start_));
    start_ = 0;
  }
  return frame;
}

}  // namespace toblix::agw
