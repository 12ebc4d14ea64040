// The losses and returns of a line as its receive thread sees them, taken in order on the
// session thread. They are counted, not flagged, so none is missed however many come
// between two looks; a loss is always noted before its return.
#pragma once

#include <atomic>
#include <cstdint>

#include "base/serial_device.hpp"

namespace toblix::platform {

class LinkChanges {
 public:
  // The receive thread's side.
  void NoteLost() { lost_.fetch_add(1, std::memory_order_release); }
  void NoteBack() { back_.fetch_add(1, std::memory_order_release); }

  // The session thread's side.
  bool Pending() const {
    return lost_.load(std::memory_order_acquire) != takenLost_ ||
           back_.load(std::memory_order_acquire) != takenBack_;
  }
  tnc::LinkChange Take() {
    if (takenLost_ == takenBack_) {
      if (lost_.load(std::memory_order_acquire) == takenLost_) return tnc::LinkChange::kNone;
      ++takenLost_;
      return tnc::LinkChange::kLost;
    }
    if (back_.load(std::memory_order_acquire) == takenBack_) return tnc::LinkChange::kNone;
    ++takenBack_;
    return tnc::LinkChange::kBack;
  }
  // Only while no receive thread runs.
  void Reset() {
    lost_.store(0, std::memory_order_relaxed);
    back_.store(0, std::memory_order_relaxed);
    takenLost_ = takenBack_ = 0;
  }

 private:
  std::atomic<std::uint64_t> lost_{0};
  std::atomic<std::uint64_t> back_{0};
  std::uint64_t takenLost_ = 0;
  std::uint64_t takenBack_ = 0;
};

}  // namespace toblix::platform
