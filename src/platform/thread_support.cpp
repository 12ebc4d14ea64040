#include "platform/thread_support.hpp"

#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

namespace toblix::platform {

std::int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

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
  pthread_sigmask(SIG_SETMASK, &all, &previous_);
}

SignalsBlocked::~SignalsBlocked() {
  pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

}  // namespace toblix::platform
