// The ring of received bytes: 8191 slots, at most 8190 bytes held (one slot stays free), both
// indices wrapping from 8190 to 0. One producer (the receive thread) writes head, one
// consumer (the session loop) writes tail; neither needs a lock.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

namespace toblix::tnc {

class RxRing {
 public:
  static constexpr int kSlots = 8191;
  static constexpr int kCapacity = kSlots - 1;

  // Producer side. Returns false, storing nothing, when the ring is full.
  bool Put(std::uint8_t byte);
  bool Full() const;

  // Consumer side: the oldest byte; false (b untouched) when empty. Never waits.
  bool Take(std::uint8_t& b);
  bool Empty() const;
  int Count() const;

  // Only while no producer runs (at port open).
  void Reset();

 private:
  static constexpr std::uint16_t Next(std::uint16_t i) {
    return i == kSlots - 1 ? 0 : static_cast<std::uint16_t>(i + 1);
  }

  std::array<std::uint8_t, kSlots> slots_{};
  std::atomic<std::uint16_t> head_{0};
  std::atomic<std::uint16_t> tail_{0};
};

}  // namespace toblix::tnc
