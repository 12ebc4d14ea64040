#include "platform/waker.hpp"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace toblix::platform {

Waker::Waker() : fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

Waker::~Waker() {
  if (fd_ >= 0) close(fd_);
}

void Waker::Wake() {
  const std::uint64_t one = 1;
  // A full counter or an interrupted write still leaves the fd readable: nothing to retry.
  [[maybe_unused]] ssize_t n = write(fd_, &one, sizeof one);
}

bool Waker::BeginWait() {
  // The store and the probe's loads against the producer's publish and its load in Notify:
  // with a full barrier on both sides at least one of them sees the other.
  waiting_.store(true, std::memory_order_seq_cst);
  if (probe_ && probe_()) {
    waiting_.store(false, std::memory_order_relaxed);
    return false;
  }
  return true;
}

void Waker::Notify() {
  std::atomic_thread_fence(std::memory_order_seq_cst);
  if (waiting_.load(std::memory_order_relaxed)) Wake();
}

void Waker::Drain() {
  std::uint64_t count = 0;
  [[maybe_unused]] ssize_t n = read(fd_, &count, sizeof count);
}

}  // namespace toblix::platform
