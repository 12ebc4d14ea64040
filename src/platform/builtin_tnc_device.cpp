// The built-in TNC's device. The session thread opens, sends and closes; the receive thread
// reads the modem, runs the TNC's and the link's timers, and reaches the modem again when it
// goes away. The TNC's bytes for the session wait in the TNC while the ring is full, and the
// stream is not read meanwhile beyond a bound, so nothing received is lost.
#include "platform/builtin_tnc_device.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/thread_support.hpp"

namespace toblix::platform {
namespace {

// How long the modem may take over its greeting (an AGW server's version, ports and
// registration).
constexpr int kGreetingMs = 3000;
constexpr std::size_t kReadChunk = 4096;
// Bytes for the session the TNC may hold before the stream is left unread.
constexpr std::size_t kMostHeldForSession = 16 * 1024;

// One write on a socket or a serial line, never raising SIGPIPE.
ssize_t WriteSome(int fd, const std::uint8_t* data, std::size_t size) {
  const ssize_t n = send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
  if (n < 0 && errno == ENOTSOCK) return write(fd, data, size);
  return n;
}

// Sends all of bytes within the deadline on a non-blocking stream.
bool SendAll(int fd, std::vector<std::uint8_t>& bytes, std::int64_t deadline) {
  while (!bytes.empty()) {
    const ssize_t n = WriteSome(fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.erase(bytes.begin(), bytes.begin() + n);
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return false;
    const std::int64_t left = deadline - NowMs();
    if (left <= 0) return false;
    pollfd writable{fd, POLLOUT, 0};
    poll(&writable, 1, PollTimeout(left));
  }
  return true;
}

}  // namespace

BuiltinTncDevice::BuiltinTncDevice(Waker& waker, TimeSource& clock)
    : waker_(waker), clock_(clock), wakeFd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

BuiltinTncDevice::~BuiltinTncDevice() {
  Close();
  if (wakeFd_ >= 0) close(wakeFd_);
}

tnc::OpenResult BuiltinTncDevice::Open(const std::string& address, const tnc::LineParameters& line,
                                       tnc::RxRing& ring) {
  Close();
  std::string error;
  const tnc::OpenFailure prepared = Prepare(address, line, error);
  if (prepared != tnc::OpenFailure::kNone) return tnc::OpenResult::Failed(prepared, address, error);
  if (wakeFd_ < 0) return tnc::OpenResult::Failed(tnc::OpenFailure::kOther, address, "no eventfd");
  DrainEventFd(wakeFd_);
  tnc::OpenFailure failure = tnc::OpenFailure::kNone;
  const int fd = Reach(wakeFd_, failure, error);
  if (fd < 0) return tnc::OpenResult::Failed(failure, address, error);
  station_ = std::make_unique<Station>();
  const tnc::OpenFailure greeting = Greet(fd, error);
  if (greeting != tnc::OpenFailure::kNone) {
    close(fd);
    station_.reset();
    return tnc::OpenResult::Failed(greeting, address, error);
  }
  fd_ = fd;
  changes_.Reset();
  ring_ = &ring;
  ring.SetRoomListener(this);
  waker_.SetPendingProbe([this] { return !ring_->Empty() || changes_.Pending(); });
  down_.store(false, std::memory_order_release);
  if (!receiver_.Start(wakeFd_, [this] { ReceiveLoop(); })) {
    waker_.SetPendingProbe(nullptr);
    ring.SetRoomListener(nullptr);
    ring_ = nullptr;
    close(fd_);
    fd_ = -1;
    station_.reset();
    return tnc::OpenResult::Failed(tnc::OpenFailure::kOther, address, std::strerror(EAGAIN));
  }
  open_ = true;
  return tnc::OpenResult::Success(address);
}

// The station asks, the modem answers; the TNC is made once the modem is ready. Runs before
// the station is shared with any other thread.
tnc::OpenFailure BuiltinTncDevice::Greet(int fd, std::string& error) {
  station_->modem = MakeStation();
  ModemStation& modem = *station_->modem;
  const std::int64_t deadline = NowMs() + kGreetingMs;
  if (!SendAll(fd, modem.Output(), deadline)) {
    error = "the modem closed the connection";
    return tnc::OpenFailure::kOther;
  }
  std::array<std::uint8_t, kReadChunk> buffer;
  while (modem.State(error) == ModemStation::Greeting::kWaiting) {
    const std::int64_t left = deadline - NowMs();
    std::array<pollfd, 2> fds{{{fd, POLLIN, 0}, {wakeFd_, POLLIN, 0}}};
    if (left <= 0 || poll(fds.data(), fds.size(), PollTimeout(left)) == 0) {
      error = modem.Silent();
      return tnc::OpenFailure::kOther;
    }
    if (fds[1].revents != 0) {
      error = "interrupted";
      return tnc::OpenFailure::kOther;
    }
    const ssize_t n = read(fd, buffer.data(), buffer.size());
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
      error = "the modem closed the connection";
      return tnc::OpenFailure::kOther;
    }
    if (n > 0) modem.Feed({buffer.data(), static_cast<std::size_t>(n)});
  }
  if (modem.State(error) == ModemStation::Greeting::kFailed) return tnc::OpenFailure::kOther;
  station_->tnc = std::make_unique<builtin_tnc::BuiltinTnc>(modem.Link(), clock_, Call());
  // Registering the call and switching the monitor on may have queued more for the modem.
  SendAll(fd, modem.Output(), deadline);
  return tnc::OpenFailure::kNone;
}

void BuiltinTncDevice::Close() {
  if (!open_) return;
  receiver_.Stop();
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  station_.reset();
  waker_.SetPendingProbe(nullptr);
  ring_->SetRoomListener(nullptr);
  ring_ = nullptr;
  open_ = false;
}

void BuiltinTncDevice::RoomFreed() {
  SignalEventFd(wakeFd_);
}

void BuiltinTncDevice::ReceiveLoop() {
  while (!receiver_.Stopping()) {
    if (down_.load(std::memory_order_acquire)) {
      if (!Reconnect()) return;
    } else if (!ReceiveOnce()) {
      Lose();
    }
  }
}

// Until the TNC's next timer: its guard or packet time, or the link's next question.
int BuiltinTncDevice::WaitTimeoutLocked() {
  const Millis now = clock_.Now();
  std::optional<Millis> next = station_->tnc->NextDeadline();
  if (const std::optional<Millis> poll = station_->modem->NextDeadline())
    next = next ? std::min(*next, *poll) : *poll;
  if (!station_->tnc->Output().empty() && ring_->Room() > 0) return 0;
  return next ? PollTimeout(std::max<Millis>(*next - now, 0)) : -1;
}

// One wait and what follows it; false when the connection is gone.
bool BuiltinTncDevice::ReceiveOnce() {
  short events = 0;
  int timeout = -1;
  {
    std::lock_guard lock(mutex_);
    if (station_->tnc->Output().size() < kMostHeldForSession) events |= POLLIN;
    if (!station_->modem->Output().empty()) events |= POLLOUT;
    timeout = WaitTimeoutLocked();
    if (!station_->tnc->Output().empty() && ring_->Room() == 0 && !ring_->StallUntilRoom())
      timeout = 0;
  }
  std::array<pollfd, 2> fds{{{fd_, events, 0}, {wakeFd_, POLLIN, 0}}};
  if (poll(fds.data(), fds.size(), timeout) < 0) return errno == EINTR;
  if (fds[1].revents != 0) DrainEventFd(wakeFd_);
  std::array<std::uint8_t, kReadChunk> buffer;
  ssize_t n = -1;
  if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) != 0) {
    n = read(fd_, buffer.data(), buffer.size());
    // End of stream, or an error such as a reset: the modem is gone.
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return false;
  }
  std::lock_guard lock(mutex_);
  if (n > 0) station_->modem->Feed({buffer.data(), static_cast<std::size_t>(n)});
  if (station_->modem->Broken()) return false;
  station_->modem->Poll(clock_.Now());
  station_->tnc->Poll();
  DeliverLocked();
  clearToSend_.notify_all();
  return FlushLocked();
}

bool BuiltinTncDevice::FlushLocked() {
  std::vector<std::uint8_t>& out = station_->modem->Output();
  while (!out.empty() && fd_ >= 0) {
    const ssize_t n = WriteSome(fd_, out.data(), out.size());
    if (n > 0) {
      out.erase(out.begin(), out.begin() + n);
      continue;
    }
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR);
  }
  return true;
}

void BuiltinTncDevice::DeliverLocked() {
  std::string& out = station_->tnc->Output();
  if (out.empty()) return;
  const std::size_t put =
      ring_->PutSome(reinterpret_cast<const std::uint8_t*>(out.data()), out.size());
  out.erase(0, put);
  if (put > 0) waker_.Notify();
}

void BuiltinTncDevice::Lose() {
  {
    std::lock_guard lock(mutex_);
    close(fd_);
    fd_ = -1;
  }
  down_.store(true, std::memory_order_release);
  clearToSend_.notify_all();
  changes_.NoteLost();
  waker_.Notify();
}

// Tries again after a pause that grows with each failure; false when the port is closing.
// A fresh station is greeted on each new stream.
bool BuiltinTncDevice::Reconnect() {
  std::int64_t pause = firstPauseMs_;
  for (;;) {
    if (!receiver_.Pause(pause)) return false;
    std::string error;
    tnc::OpenFailure failure = tnc::OpenFailure::kNone;
    const int fd = Reach(wakeFd_, failure, error);
    if (receiver_.Stopping()) {
      if (fd >= 0) close(fd);
      return false;
    }
    if (fd >= 0 && Adopt(fd)) return true;
    if (fd >= 0) close(fd);
    pause = std::min<std::int64_t>(pause * 2, longestPauseMs_);
  }
}

bool BuiltinTncDevice::Adopt(int fd) {
  {
    // The session thread does not touch the station while the modem is away.
    std::lock_guard lock(mutex_);
    station_ = std::make_unique<Station>();
  }
  std::string error;
  if (Greet(fd, error) != tnc::OpenFailure::kNone) return false;
  {
    std::lock_guard lock(mutex_);
    fd_ = fd;
  }
  down_.store(false, std::memory_order_release);
  changes_.NoteBack();
  waker_.Notify();
  return true;
}

tnc::SendResult BuiltinTncDevice::Send(std::uint8_t b, Millis limit) {
  return SendBlock({&b, 1}, limit) == 1 ? tnc::SendResult::kSent : tnc::SendResult::kTimedOut;
}

std::size_t BuiltinTncDevice::SendBlock(std::span<const std::uint8_t> bytes, Millis limit) {
  if (!open_ || bytes.empty()) return 0;
  std::unique_lock lock(mutex_);
  const std::size_t sent = FeedLocked(bytes, NowMs() + limit, lock);
  lock.unlock();
  // The receive thread looks at the TNC's timers and the socket again.
  SignalEventFd(wakeFd_);
  return sent;
}

// Hands the TNC as many bytes as it takes before the deadline, each while it is clear to send.
std::size_t BuiltinTncDevice::FeedLocked(std::span<const std::uint8_t> bytes, std::int64_t deadline,
                                         std::unique_lock<std::mutex>& lock) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    if (down_.load(std::memory_order_acquire) || fd_ < 0) break;
    builtin_tnc::BuiltinTnc& tnc = *station_->tnc;
    if (!tnc.ClearToSend()) {
      const std::int64_t left = deadline - NowMs();
      if (left <= 0) break;
      // A lost modem also tells; the time-out only bounds the wait.
      clearToSend_.wait_for(lock, std::chrono::milliseconds(left));
      continue;
    }
    tnc.FromSession(bytes.subspan(sent, 1));
    ++sent;
    DeliverLocked();
    if (!FlushLocked()) break;
  }
  return sent;
}

}  // namespace toblix::platform
