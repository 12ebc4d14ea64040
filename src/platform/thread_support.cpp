/*
 * Gives receive threads waits that sleep in poll on an eventfd, so a stop or a signal of room cuts
 * them short. The waits drain the eventfd, so a wake-up does not tell why it came; a stop is
 * therefore also kept in stop_, which outlasts the drain.
 */
#include "platform/thread_support.hpp"

#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <system_error>

#include "base/line_path.hpp"

namespace toblix::platform {

TOBLIX_LINE_PATH std::int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// A deadline already passed gives 0; a negative time-out would make poll wait for ever.
int PollTimeout(std::int64_t ms) {
  return static_cast<int>(std::clamp<std::int64_t>(ms, 0, 1'000'000));
}

void DrainEventFd(int fd) {
  std::uint64_t count = 0;
  [[maybe_unused]] ssize_t n = read(fd, &count, sizeof count);
}

void SignalEventFd(int fd) {
  const std::uint64_t one = 1;
  [[maybe_unused]] ssize_t n = write(fd, &one, sizeof one);
}

void PauseToGather(int wakeFd) {
  pollfd wake{wakeFd, POLLIN, 0};
  if (poll(&wake, 1, kGatherMs) > 0) DrainEventFd(wakeFd);
}

void WaitForRoom(tnc::RxRing& ring, int wakeFd) {
  constexpr int kStalledRecheckMs = 500;
  if (!ring.StallUntilRoom()) return;
  pollfd wake{wakeFd, POLLIN, 0};
  poll(&wake, 1, kStalledRecheckMs);
  DrainEventFd(wakeFd);
}

SignalsBlocked::SignalsBlocked() {
  sigset_t all;
  sigfillset(&all);
  // A new thread inherits its maker's mask, so blocking need only last while it is made.
  pthread_sigmask(SIG_SETMASK, &all, &previous_);
}

SignalsBlocked::~SignalsBlocked() {
  pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

bool ReceiverThread::Start(int wakeFd, std::function<void()> body) {
  wakeFd_ = wakeFd;
  // Cleared before the thread exists, or a Start after a Stop would show it the old stop.
  stop_.store(false, std::memory_order_release);
  SignalsBlocked blocked;
  try {
    thread_ = std::thread(std::move(body));
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

void ReceiverThread::Stop() {
  if (!thread_.joinable()) return;
  // Set before the signal, so a thread woken by it finds the stop.
  stop_.store(true, std::memory_order_release);
  SignalEventFd(wakeFd_);
  thread_.join();
}

bool ReceiverThread::Pause(std::int64_t ms) {
  // The end is fixed once: of 1000 ms, a wake-up after 300 leaves 700 for the next poll.
  const std::int64_t until = NowMs() + ms;
  for (;;) {
    if (Stopping()) return false;
    const std::int64_t left = until - NowMs();
    if (left <= 0) return true;
    pollfd wake{wakeFd_, POLLIN, 0};
    poll(&wake, 1, PollTimeout(left));
    DrainEventFd(wakeFd_);
  }
}

}  // namespace toblix::platform
