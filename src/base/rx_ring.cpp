// The received-byte ring. head is written only by the producer and tail only by the consumer;
// each publishes its slot work with a release store that the other side reads with acquire.
// The stalled flag is the one piece both sides write: the producer arms it, the consumer fires it.
#include "base/rx_ring.hpp"

#include <algorithm>

#include "base/line_path.hpp"

namespace toblix::tnc {

std::size_t RxRing::PutSome(const std::uint8_t* bytes, std::size_t n) {
  std::uint16_t head = head_.load(std::memory_order_relaxed);
  std::size_t stored = 0;
  while (stored < n) {
    const std::uint16_t next = Next(head);
    if (next == tailSeen_) {
      tailSeen_ = tail_.load(std::memory_order_acquire);
      if (next == tailSeen_) break;
    }
    slots_[head] = bytes[stored++];
    head = next;
  }
  if (stored > 0) head_.store(head, std::memory_order_release);
  return stored;
}

TOBLIX_LINE_PATH RxRing::FreeRuns RxRing::Free(std::size_t limit) {
  const std::uint16_t head = head_.load(std::memory_order_relaxed);
  tailSeen_ = tail_.load(std::memory_order_acquire);
  const std::size_t free =
      std::min(static_cast<std::size_t>(kCapacity - CountOf(head, tailSeen_)), limit);
  const std::size_t first = std::min(free, static_cast<std::size_t>(kSlots - head));
  return {{&slots_[head], first}, {slots_.data(), free - first}};
}

TOBLIX_LINE_PATH void RxRing::Commit(std::size_t n) {
  if (n == 0) return;
  const std::size_t head = head_.load(std::memory_order_relaxed) + n;
  head_.store(static_cast<std::uint16_t>(head % kSlots), std::memory_order_release);
}

bool RxRing::Full() const {
  return Room() == 0;
}

TOBLIX_LINE_PATH int RxRing::Room() const {
  return kCapacity -
         CountOf(head_.load(std::memory_order_relaxed), tail_.load(std::memory_order_acquire));
}

bool RxRing::StallUntilRoom() {
  // Armed before the second look at tail, so room freed before the flag became visible is
  // seen here. Take reads the flag without a fence to stay cheap per byte; a Take that misses
  // it is followed by further Takes that see it, and the producer's wait also has a time-out.
  stalled_.store(true, std::memory_order_seq_cst);
  const int count =
      CountOf(head_.load(std::memory_order_relaxed), tail_.load(std::memory_order_seq_cst));
  if (kCapacity - count < kResumeRoom) return true;
  stalled_.store(false, std::memory_order_relaxed);
  return false;
}

void RxRing::NoteRoom(std::uint16_t tail) {
  // A fresh look at head, not the cached one: the producer refilled the ring behind that
  // before it stalled, and room counted from it would wake the producer for a byte or two,
  // over and over, until the cache caught up.
  headSeen_ = head_.load(std::memory_order_acquire);
  if (kCapacity - CountOf(headSeen_, tail) < kResumeRoom) return;
  if (stalled_.exchange(false, std::memory_order_acq_rel) && listener_ != nullptr) {
    listener_->RoomFreed();
  }
}

TOBLIX_LINE_PATH bool RxRing::Empty() const {
  return head_.load(std::memory_order_acquire) == tail_.load(std::memory_order_acquire);
}

int RxRing::Count() const {
  return CountOf(head_.load(std::memory_order_acquire), tail_.load(std::memory_order_acquire));
}

void RxRing::Reset() {
  head_.store(0, std::memory_order_relaxed);
  tail_.store(0, std::memory_order_relaxed);
  tailSeen_ = 0;
  headSeen_ = 0;
  stalled_.store(false, std::memory_order_relaxed);
}

}  // namespace toblix::tnc
