// Wakes the program's one waiting point from another thread (the serial receive thread).
// An eventfd polled by the terminal's wait. So that a steady stream does not cost a system
// call per read on either side, the producer signals only while the loop is asleep or about
// to be: the loop says so with BeginWait, which first asks the producer's owner whether work
// is already pending, so nothing published before that moment is missed. Work the loop has
// already been told about does not stop it sleeping again: a modal wait that leaves the work
// where it is (a prompt waiting for a key while received bytes queue up) sleeps, not spins.
// A producer may also name its source to the loop: while the loop sleeps with nothing queued,
// it watches that source as well and takes what arrives itself, so a lone line is not passed
// from one thread to the other (a wake-up of the producer, then one of the loop) on its way.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

namespace toblix::platform {

// A descriptor offered to the loop, and the file behind its number: the generation changes
// whenever the number is made to name another file (a device that went and came back), so the
// loop keeps its registration from one sleep to the next without asking the kernel each time.
struct DirectFd {
  int fd = -1;
  std::uint32_t generation = 0;
};

// A generation no other file has had in this process.
std::uint32_t NewDirectGeneration();

// What a producer offers the sleeping loop.
class DirectSource {
 public:
  // Before the loop sleeps: the descriptor it is to watch, or fd -1 when it should not
  // (nothing to take there for it, or work already queued). While it watches, the producer
  // leaves what arrives there to it.
  virtual DirectFd WatchDirect() = 0;
  // After the sleep, on the loop's thread: ends the watch, taking what arrived into the queue
  // when the descriptor became readable. True when the queue then holds work; false when
  // nothing came (the producer took it and tells through the waker, or it was an end or an
  // error that the producer deals with).
  virtual bool EndDirect(bool readable) = 0;
  // The loop's watch of the descriptor was registered anew, and so queued behind every other
  // exclusive waiter on it: a producer that waits on it that way too queues again, after the
  // loop, so that a sleeping loop is the one woken and the producer only a busy loop's stand-in.
  virtual void LoopWatchedAfresh() {}

 protected:
  ~DirectSource() = default;
};

class Waker {
 public:
  Waker();
  ~Waker();
  Waker(const Waker&) = delete;
  Waker& operator=(const Waker&) = delete;

  // Set and cleared on the loop's thread while no producer runs.
  void SetPendingProbe(std::function<bool()> probe) { probe_ = std::move(probe); }
  void SetDirectSource(DirectSource* source) { direct_ = source; }

  // The loop's side of the direct source: the descriptor to watch (fd -1: none); EndDirect
  // follows every WatchDirect that gave one.
  DirectFd WatchDirect() { return direct_ != nullptr ? direct_->WatchDirect() : DirectFd{}; }
  bool EndDirect(bool readable) { return direct_ != nullptr && direct_->EndDirect(readable); }
  void LoopWatchedAfresh() {
    if (direct_ != nullptr) direct_->LoopWatchedAfresh();
  }

  // The loop's side. BeginWait returns false, and the loop must not sleep but return to its
  // caller, when the probe finds work published since the loop was last told of any;
  // otherwise EndWait follows the sleep. Drain takes the signal of a wake-up that ended the
  // sleep, which tells the loop of everything published so far.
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
  // Counts the producer's Notify calls; told_ is the count the loop was last told of.
  std::atomic<std::uint64_t> published_{0};
  std::uint64_t told_ = 0;
  std::function<bool()> probe_;
  DirectSource* direct_ = nullptr;
};

}  // namespace toblix::platform
