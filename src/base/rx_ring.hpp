// The ring of received bytes: 8191 slots, at most 8190 bytes held (one slot stays free), both
// indices wrapping from 8190 to 0. One producer at a time writes head, one consumer (the
// session loop) writes tail; neither needs a lock. (The receive thread produces; so may the
// session loop while it sleeps on an empty ring, the two taking turns through a mutex of the
// receive thread's, which also orders their writes to the producer's side.) Each side keeps
// its index and its last look at the other's on a cache line of its own, so a steady stream
// costs no cache-line traffic per byte.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>

namespace toblix::tnc {

// Told, on the consumer's thread, that a producer which found the ring full may go on.
class RoomListener {
 public:
  virtual void RoomFreed() = 0;

 protected:
  ~RoomListener() = default;
};

class RxRing {
 public:
  static constexpr int kSlots = 8191;
  static constexpr int kCapacity = kSlots - 1;
  // A stalled producer is told once this many slots are free again, so draining a full ring
  // costs one signal per batch of bytes, not one per byte.
  static constexpr int kResumeRoom = 1024;

  // Producer side. Put returns false, storing nothing, when the ring is full; PutSome stores
  // as many of the n bytes as fit and publishes them at once.
  bool Put(std::uint8_t byte) { return PutSome(&byte, 1) == 1; }
  std::size_t PutSome(const std::uint8_t* bytes, std::size_t n);
  // For a producer that reads straight into the ring: the free slots, at most limit of them,
  // as two runs in order (the second empty unless they wrap round); Commit then publishes the
  // first n bytes written there.
  struct FreeRuns {
    std::span<std::uint8_t> first;
    std::span<std::uint8_t> second;
  };
  FreeRuns Free(std::size_t limit);
  void Commit(std::size_t n);
  bool Full() const;
  int Room() const;
  // For a producer that found no room and would rather leave further bytes in the device
  // than lose them: arms a single RoomFreed call for when kResumeRoom slots are free. Returns
  // false (disarmed again) when that much room is already there, so the producer must not wait.
  bool StallUntilRoom();

  // Consumer side: the oldest byte; false (b untouched) when empty. Never waits.
  bool Take(std::uint8_t& b) {
    const std::uint16_t tail = tail_.load(std::memory_order_relaxed);
    if (tail == headSeen_) {
      headSeen_ = head_.load(std::memory_order_acquire);
      if (tail == headSeen_) return false;
    }
    b = slots_[tail];
    const std::uint16_t next = Next(tail);
    tail_.store(next, std::memory_order_release);
    if (stalled_.load(std::memory_order_relaxed)) [[unlikely]] {
      NoteRoom(next);
    }
    return true;
  }
  bool Empty() const;
  int Count() const;

  // Only while no producer runs (at port open and close).
  void Reset();
  void SetRoomListener(RoomListener* listener) { listener_ = listener; }

 private:
  static constexpr std::uint16_t Next(std::uint16_t i) {
    return i == kSlots - 1 ? 0 : static_cast<std::uint16_t>(i + 1);
  }
  static constexpr int CountOf(std::uint16_t head, std::uint16_t tail) {
    return head >= tail ? head - tail : head + kSlots - tail;
  }
  void NoteRoom(std::uint16_t tail);

  static constexpr std::size_t kLine = 64;

  std::array<std::uint8_t, kSlots> slots_{};
  // Producer's line.
  alignas(kLine) std::atomic<std::uint16_t> head_{0};
  std::uint16_t tailSeen_ = 0;
  // Consumer's line.
  alignas(kLine) std::atomic<std::uint16_t> tail_{0};
  std::uint16_t headSeen_ = 0;
  RoomListener* listener_ = nullptr;
  alignas(kLine) std::atomic<bool> stalled_{false};
};

}  // namespace toblix::tnc
