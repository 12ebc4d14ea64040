// Wakes the program's one waiting point from another thread (the serial receive thread).
// An eventfd polled by the terminal's wait. So that a steady stream does not cost a system
// call per read on either side, the producer signals only while the loop is asleep or about
// to be: the loop says so with BeginWait, which first asks the producer's owner whether work
// is already pending, so nothing published before that moment is missed.
#pragma once

#include <atomic>
#include <functional>

namespace toblix::platform {

class Waker {
 public:
  Waker();
  ~Waker();
  Waker(const Waker&) = delete;
  Waker& operator=(const Waker&) = delete;

  // Set and cleared on the loop's thread while no producer runs.
  void SetPendingProbe(std::function<bool()> probe) { probe_ = std::move(probe); }

  // The loop's side. BeginWait returns false, and the loop must not sleep, when the probe
  // finds work already pending; otherwise EndWait follows the sleep.
  bool BeginWait();
  void EndWait() { waiting_.store(false, std::memory_order_relaxed); }
  void Drain();
  int Fd() const { return fd_; }

  // The producer's side, after publishing its work: wakes the loop if it sleeps.
  void Notify();
  // Wakes the loop whether it sleeps or not.
  void Wake();

 private:
  int fd_ = -1;
  std::atomic<bool> waiting_{false};
  std::function<bool()> probe_;
};

}  // namespace toblix::platform
