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

void Waker::Drain() {
  std::uint64_t count = 0;
  [[maybe_unused]] ssize_t n = read(fd_, &count, sizeof count);
}

}  // namespace toblix::platform
