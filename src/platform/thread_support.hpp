// What the receive threads of the serial and network devices share: the monotonic time in
// milliseconds, a poll time-out from it, the eventfd that stops a thread or carries the ring's
// room signal to it, the wait for room, and making a thread that takes none of the session
// thread's signals, and the receive thread itself.
#pragma once

#include <sys/types.h>

#include <signal.h>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <thread>

#include "base/rx_ring.hpp"

namespace toblix::platform {

std::int64_t NowMs();
// ms clamped to what poll takes.
int PollTimeout(std::int64_t ms);
void DrainEventFd(int fd);
void SignalEventFd(int fd);
// For a receive thread after a read: lets what follows gather a moment (kGatherMs, cut short
// by a signal on wakeFd) before it looks again, so a steady stream is read in large blocks
// rather than piece by piece as the kernel passes it on, and the session is woken once per
// block. A device or a connection holds many times what comes meanwhile.
inline constexpr int kGatherMs = 2;
void PauseToGather(int wakeFd);
// For a receive thread whose ring is full: waits until the consumer makes room and says so on
// wakeFd, or a while at most, which only bounds a missed signal.
void WaitForRoom(tnc::RxRing& ring, int wakeFd);

// Blocks every signal while a thread is made, so the new thread never takes one meant for
// the session thread's handlers.
class SignalsBlocked {
 public:
  SignalsBlocked();
  ~SignalsBlocked();
  SignalsBlocked(const SignalsBlocked&) = delete;
  SignalsBlocked& operator=(const SignalsBlocked&) = delete;

 private:
  sigset_t previous_{};
};

// A device's receive thread: made with every signal blocked, told to stop through the
// device's eventfd (which also carries its other wake-ups), and joined. The thread's loop
// looks at Stopping; Pause is its wait between attempts to reconnect.
class ReceiverThread {
 public:
  ReceiverThread() = default;
  ~ReceiverThread() { Stop(); }
  ReceiverThread(const ReceiverThread&) = delete;
  ReceiverThread& operator=(const ReceiverThread&) = delete;

  // False when no thread could be made.
  bool Start(int wakeFd, std::function<void()> body);
  void Stop();
  bool Stopping() const { return stop_.load(std::memory_order_acquire); }
  // Waits ms; false, at once, when the thread is to stop. Other signals on the eventfd (the
  // ring's room, while it drains) only shorten one wait.
  bool Pause(std::int64_t ms);

 private:
  std::thread thread_;
  std::atomic<bool> stop_{false};
  int wakeFd_ = -1;
};

}  // namespace toblix::platform
