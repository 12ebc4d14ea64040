#include "platform/waker.hpp"

#include <sys/eventfd.h>
#include <unistd.h>

#include "base/line_path.hpp"

namespace toblix::platform {

std::uint32_t NewDirectGeneration() {
  static std::atomic<std::uint32_t> last{0};
  return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

Waker::Waker() : fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

Waker::~Waker() {
  if (fd_ >= 0) close(fd_);
}

void Waker::Wake() {
  const std::uint64_t one = 1;
  // A full counter or an interrupted write still leaves the fd readable: nothing to retry.
  [[maybe_unused]] ssize_t n = write(fd_, &one, sizeof one);
}

TOBLIX_LINE_PATH bool Waker::BeginWait() {
  // The store and the load of the count against the producer's count and its load of
  // waiting_ in Notify, all sequentially consistent: either this load sees the new count (and
  // so, through it, the work published before it), or Notify sees waiting_ and signals.
  waiting_.store(true, std::memory_order_seq_cst);
  const std::uint64_t published = published_.load(std::memory_order_seq_cst);
  if (published != told_ && probe_ && probe_()) {
    told_ = published;
    waiting_.store(false, std::memory_order_relaxed);
    return false;
  }
  return true;
}

void Waker::Notify() {
  published_.fetch_add(1, std::memory_order_seq_cst);
  if (waiting_.load(std::memory_order_seq_cst)) Wake();
}

void Waker::Drain() {
  told_ = published_.load(std::memory_order_acquire);
  std::uint64_t count = 0;
  [[maybe_unused]] ssize_t n = read(fd_, &count, sizeof count);
}

}  // namespace toblix::platform
