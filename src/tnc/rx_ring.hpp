// The ring of received bytes: 8191 slots, at most 8190 bytes held (one slot stays free), both
// indices wrapping from 8190 to 0. One producer (the receive thread) writes head, one
// consumer (the session loop) writes tail; neither needs a lock.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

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

  // Producer side. Put returns false, storing nothing, when the ring is full.
  bool Put(std::uint8_t byte);
  bool Full() const;
  int Room() const;
  // For a producer that found no room and would rather leave further bytes in the device
  // than lose them: arms a single RoomFreed call for when kResumeRoom slots are free. Returns
  // false (disarmed again) when that much room is already there, so the producer must not wait.
  bool StallUntilRoom();

  // Consumer side: the oldest byte; false (b untouched) when empty. Never waits.
  bool Take(std::uint8_t& b);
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
  void NoteRoom(std::uint16_t head, std::uint16_t tail);

  std::array<std::uint8_t, kSlots> slots_{};
  std::atomic<std::uint16_t> head_{0};
  std::atomic<std::uint16_t> tail_{0};
  std::atomic<bool> stalled_{false};
  RoomListener* listener_ = nullptr;
};

}  // namespace toblix::tnc
