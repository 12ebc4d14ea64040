// Pacing of the simulated line: at most so many bytes a second in one direction, as a TNC's
// serial port at a given baud rate passes them (ten bits a byte). A token bucket that holds
// at most 10 ms worth: bytes go in an even stream, and a wake-up that comes a little late
// loses nothing of the rate. The bucket is kept that small because a real line cannot catch
// up on time it stood idle: a larger one would let the bytes after every pause (a protocol's
// turn-round, the waits of a mode switch) go at once, and hide those waits from a measurement.
// 0 bytes a second means no pacing.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <optional>

namespace toblix::tncsim {

class Pacer {
 public:
  using Time = std::chrono::steady_clock::time_point;

  explicit Pacer(std::size_t bytesPerSecond = 0) : rate_(bytesPerSecond) {}

  bool Paced() const { return rate_ > 0; }
  // How many bytes may go now (a large number when not paced).
  std::size_t Allowance(Time now) {
    if (!Paced()) return kUnpaced;
    Refill(now);
    return static_cast<std::size_t>(credit_);
  }
  void Spend(std::size_t bytes) {
    if (Paced()) credit_ = std::max(0.0, credit_ - static_cast<double>(bytes));
  }
  // When the next byte may go, while none may go now.
  std::optional<Time> NextAllowed(Time now) {
    if (!Paced() || Allowance(now) > 0) return std::nullopt;
    const double wait = (1.0 - credit_) / static_cast<double>(rate_);
    return now + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                     std::chrono::duration<double>(wait));
  }

 private:
  static constexpr std::size_t kUnpaced = static_cast<std::size_t>(1) << 30;
  // The bucket holds up to 10 ms of bytes, at least one.
  double Capacity() const { return std::max(1.0, static_cast<double>(rate_) / 100.0); }
  void Refill(Time now) {
    if (last_ == Time{}) last_ = now;
    const double seconds = std::chrono::duration<double>(now - last_).count();
    credit_ = std::min(Capacity(), credit_ + seconds * static_cast<double>(rate_));
    last_ = now;
  }

  std::size_t rate_;
  double credit_ = 0;
  Time last_{};
};

}  // namespace toblix::tncsim
