// The serial receive thread. The session thread starts and stops it; in between the thread
// reads, and the loop reads only through EndDirect, each under readMutex_.
#include "platform/serial_receiver.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <system_error>

#include "base/line_path.hpp"
#include "platform/thread_support.hpp"

namespace toblix::platform {
namespace {

// One read takes what has come, up to this much (and never more than the ring has room for):
// the kernel holds 4 KiB and more of a line that is read too slowly.
constexpr std::size_t kReadChunk = 8192;

}  // namespace

SerialReceiver::SerialReceiver(Waker& waker)
    : waker_(waker), wakeFd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

SerialReceiver::~SerialReceiver() {
  Stop();
  if (wakeFd_ >= 0) close(wakeFd_);
}

// The thread watches the device through epoll as an exclusive waiter, queued behind the loop's
// own exclusive watch (LoopWatchedAfresh): the kernel hands a wake-up to the first exclusive
// waiter that is asleep, so a line that comes while the loop sleeps wakes the loop alone,
// which takes it at once, and one that comes while the loop is busy wakes the thread.
bool SerialReceiver::Start(int fd, tnc::RxRing& ring, Return& back, Millis returnRecheck) {
  if (wakeFd_ < 0) return false;
  fd_ = fd;
  ring_ = &ring;
  back_ = &back;
  returnRecheckMs_ = returnRecheck;
  changes_.Reset();
  stop_.store(false, std::memory_order_release);
  vanished_.store(false, std::memory_order_release);
  generation_.store(NewDirectGeneration(), std::memory_order_release);
  DrainEventFd(wakeFd_);
  epollFd_ = epoll_create1(EPOLL_CLOEXEC);
  epoll_event wake{};
  wake.events = EPOLLIN;
  wake.data.fd = wakeFd_;
  if (epollFd_ >= 0 && WatchDevice() && epoll_ctl(epollFd_, EPOLL_CTL_ADD, wakeFd_, &wake) == 0) {
    ring.SetRoomListener(this);
    waker_.SetPendingProbe([this, &ring] { return !ring.Empty() || changes_.Pending(); });
    waker_.SetDirectSource(this);
    SignalsBlocked blocked;
    try {
      thread_ = std::thread([this] { ReceiveLoop(); });
      return true;
    } catch (const std::system_error&) {
      // no thread to be had: the port does not open
    }
    waker_.SetPendingProbe(nullptr);
    waker_.SetDirectSource(nullptr);
    ring.SetRoomListener(nullptr);
  }
  if (epollFd_ >= 0) close(epollFd_);
  epollFd_ = -1;
  ring_ = nullptr;
  return false;
}

void SerialReceiver::Stop() {
  if (ring_ == nullptr) return;
  stop_.store(true, std::memory_order_release);
  SignalEventFd(wakeFd_);
  if (thread_.joinable()) thread_.join();
  close(epollFd_);
  epollFd_ = -1;
  waker_.SetPendingProbe(nullptr);
  waker_.SetDirectSource(nullptr);
  ring_->SetRoomListener(nullptr);
  ring_ = nullptr;
  fd_ = -1;
}

// epoll follows the open device, not its descriptor's number: a device that came back under
// the same number is watched anew.
bool SerialReceiver::WatchDevice() {
  epoll_event device{};
  device.events = EPOLLIN | EPOLLEXCLUSIVE;
  device.data.fd = fd_;
  if (epoll_ctl(epollFd_, EPOLL_CTL_ADD, fd_, &device) == 0) return true;
  if (errno != EINVAL) return false;
  device.events = EPOLLIN;  // a kernel without exclusive waiters: the loop may come second
  return epoll_ctl(epollFd_, EPOLL_CTL_ADD, fd_, &device) == 0;
}

// Adding the watch again also looks at the device at once, so a thread that was not woken
// for bytes the loop left finds them.
void SerialReceiver::RequeueWatch() {
  {
    std::lock_guard lock(watchMutex_);
    if (epollFd_ < 0 || Vanished()) return;
    epoll_ctl(epollFd_, EPOLL_CTL_DEL, fd_, nullptr);
    if (WatchDevice()) return;
  }
  // Nothing would tell the thread of the device's bytes: as good as gone, and looked for at
  // its path like any device that went.
  Vanish();
  SignalEventFd(wakeFd_);
}

void SerialReceiver::RoomFreed() {
  SignalEventFd(wakeFd_);
}

void SerialReceiver::ReceiveLoop() {
  while (!stop_.load(std::memory_order_acquire)) {
    if (Vanished()) {
      AwaitReturn();
    } else if (ring_->Room() == 0) {
      WaitForRoom(*ring_, wakeFd_);
    } else {
      ReceiveOnce();
    }
  }
}

void SerialReceiver::ReceiveOnce() {
  std::array<epoll_event, 2> ready{};
  const int count = epoll_wait(epollFd_, ready.data(), ready.size(), -1);
  if (count < 0) {
    if (errno != EINTR) Vanish();
    return;
  }
  std::uint32_t events = 0;
  for (int i = 0; i < count; ++i) {
    if (ready[static_cast<std::size_t>(i)].data.fd != wakeFd_) {
      events = ready[static_cast<std::size_t>(i)].events;
      continue;
    }
    // A stop request (the loop looks at stop_) or a room signal that came after all.
    DrainEventFd(wakeFd_);
    return;
  }
  if ((events & (EPOLLIN | EPOLLHUP | EPOLLERR)) == 0) return;
  ssize_t n = 0;
  int error = 0;
  {
    // The loop may be reading this moment, having been woken for the same bytes.
    std::lock_guard lock(readMutex_);
    n = ReadIntoRing(ReadRoom());
    error = errno;
  }
  if (n > 0) {
    waker_.Notify();
    // A flood that keeps the loop busy is then read mostly by the loop, on its way to sleep,
    // and the rest by the thread a block at a time.
    PauseToGather(wakeFd_);
    return;
  }
  if (n < 0 && (error == EAGAIN || error == EINTR) && (events & (EPOLLHUP | EPOLLERR)) == 0) return;
  // End of file, a read error, or a hang-up with nothing left to read: the device is gone.
  Vanish();
}

// What one read may take: no more than the ring has room for, so everything read is stored.
std::size_t SerialReceiver::ReadRoom() const {
  return std::min(static_cast<std::size_t>(ring_->Room()), kReadChunk);
}

// Only with readMutex_ held; room from ReadRoom. A full ring reads nothing (as if nothing had
// come). The bytes go straight into the ring's free slots, in one read even where they wrap.
TOBLIX_LINE_PATH ssize_t SerialReceiver::ReadIntoRing(std::size_t room) {
  if (room == 0) {
    errno = EAGAIN;
    return -1;
  }
  const tnc::RxRing::FreeRuns free = ring_->Free(room);
  std::array<iovec, 2> runs{
      {{free.first.data(), free.first.size()}, {free.second.data(), free.second.size()}}};
  const ssize_t n = free.second.empty() ? read(fd_, runs[0].iov_base, runs[0].iov_len)
                                        : readv(fd_, runs.data(), 2);
  if (n > 0) ring_->Commit(static_cast<std::size_t>(n));
  return n;
}

// Bytes already in the ring are the thread's news, told through the waker; the loop reads for
// itself only from an empty ring.
TOBLIX_LINE_PATH DirectFd SerialReceiver::WatchDirect() {
  if (ring_ == nullptr || Vanished() || !ring_->Empty()) return {};
  return {fd_, generation_.load(std::memory_order_acquire)};
}

// The wake-up that the loop took was the thread's as well: whatever the loop leaves (more than
// its one read takes, an end or an error, bytes the thread took first) is handed to the
// thread, which would not hear of it otherwise.
TOBLIX_LINE_PATH bool SerialReceiver::EndDirect(bool readable) {
  bool handOver = false;
  if (readable && !Vanished()) {
    std::lock_guard lock(readMutex_);
    if (ring_->Empty()) {
      const std::size_t room = ReadRoom();
      const ssize_t n = ReadIntoRing(room);
      handOver = n < 0 ? errno != EAGAIN : n == 0 || static_cast<std::size_t>(n) >= room;
    } else {
      handOver = true;
    }
  }
  if (handOver) RequeueWatch();
  return !ring_->Empty();
}

void SerialReceiver::Vanish() {
  {
    std::lock_guard lock(watchMutex_);
    LetDeviceGo();
    vanished_.store(true, std::memory_order_release);
  }
  changes_.NoteLost();
  waker_.Notify();
}

// The device's descriptor is pointed at /dev/null in one step: the session thread may be
// using the number this moment, and the vanished device must be let go, or a USB adapter
// plugged in again would come back under another name.
void SerialReceiver::LetDeviceGo() {
  epoll_ctl(epollFd_, EPOLL_CTL_DEL, fd_, nullptr);
  const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null >= 0) {
    dup2(null, fd_);
    close(null);
  }
  generation_.store(NewDirectGeneration(), std::memory_order_release);
}

// Looks for the device about once a second, until it opens or the port is closed.
void SerialReceiver::AwaitReturn() {
  pollfd wake{wakeFd_, POLLIN, 0};
  poll(&wake, 1, PollTimeout(returnRecheckMs_));
  DrainEventFd(wakeFd_);
  if (stop_.load(std::memory_order_acquire)) return;
  const int fd = back_->Reopen();
  if (fd < 0) return;
  {
    std::lock_guard lock(watchMutex_);
    dup2(fd, fd_);
    close(fd);
    generation_.store(NewDirectGeneration(), std::memory_order_release);
    if (!WatchDevice()) {  // nothing would tell of its bytes: as good as not back
      LetDeviceGo();
      return;
    }
  }
  back_->Returned();
  vanished_.store(false, std::memory_order_release);
  changes_.NoteBack();
  waker_.Notify();
}

}  // namespace toblix::platform
