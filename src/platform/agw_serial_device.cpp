// The AGW port. The session thread opens, sends and closes; the receive thread reads the
// server, runs the TNC's timers (its guard times and the modem's outstanding count), and
// reconnects when the server goes away. The TNC's bytes for the session wait in the TNC
// while the ring is full, and the socket is not read meanwhile beyond a bound, so nothing
// received is lost.
#include "platform/agw_serial_device.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "platform/thread_support.hpp"

namespace toblix::platform {
namespace {

// How long the server may take over its greeting (version, ports, registration).
constexpr int kGreetingMs = 3000;
constexpr std::size_t kReadChunk = 4096;
// Bytes for the session the TNC may hold before the socket is left unread.
constexpr std::size_t kMostHeldForSession = 16 * 1024;

// Sends all of bytes within the deadline on a non-blocking socket.
bool SendAll(int fd, std::vector<std::uint8_t>& bytes, std::int64_t deadline) {
  while (!bytes.empty()) {
    const ssize_t n = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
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

std::optional<AgwAddress> ParseAgwAddress(std::string_view text) {
  if (!text.starts_with(kAgwScheme)) return std::nullopt;
  text.remove_prefix(kAgwScheme.size());
  const std::size_t slash = text.rfind('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const std::optional<HostPort> where = ParseHostPort(text.substr(0, slash));
  const std::optional<ax25::Callsign> call = ax25::ParseCallsign(text.substr(slash + 1));
  if (!where || !call) return std::nullopt;
  AgwAddress address;
  address.host = where->host;
  address.port = where->port;
  address.call = *call;
  return address;
}

AgwSerialDevice::AgwSerialDevice(Waker& waker, tnc::Clock& clock)
    : waker_(waker), clock_(clock), wakeFd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

AgwSerialDevice::~AgwSerialDevice() {
  Close();
  if (wakeFd_ >= 0) close(wakeFd_);
}

tnc::OpenResult AgwSerialDevice::Open(const std::string& address, tnc::RxRing& ring) {
  Close();
  const std::optional<AgwAddress> parsed = ParseAgwAddress(address);
  if (!parsed) {
    return tnc::OpenResult::Failed(tnc::OpenFailure::kOther, address, "not agw://HOST:PORT/CALL");
  }
  if (wakeFd_ < 0) return tnc::OpenResult::Failed(tnc::OpenFailure::kOther, address, "no eventfd");
  address_ = *parsed;
  DrainEventFd(wakeFd_);
  std::string error;
  const int fd = connector_.Resolve(address_, error) ? connector_.Connect(wakeFd_, error) : -1;
  if (fd < 0) return tnc::OpenResult::Failed(tnc::OpenFailure::kUnreachable, address, error);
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
  if (!StartReceiver()) {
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

// The link asks, the server answers; the TNC is made once the call is registered. Runs
// before the station is shared with any other thread.
tnc::OpenFailure AgwSerialDevice::Greet(int fd, std::string& error) {
  agw::AgwLink& link = station_->link;
  link.Start(address_.call);
  const std::int64_t deadline = NowMs() + kGreetingMs;
  if (!SendAll(fd, link.Output(), deadline)) {
    error = "the AGW server closed the connection";
    return tnc::OpenFailure::kOther;
  }
  std::array<std::uint8_t, kReadChunk> buffer;
  while (link.State() == agw::AgwLink::Greeting::kWaiting) {
    const std::int64_t left = deadline - NowMs();
    std::array<pollfd, 2> fds{{{fd, POLLIN, 0}, {wakeFd_, POLLIN, 0}}};
    if (left <= 0 || poll(fds.data(), fds.size(), PollTimeout(left)) == 0) {
      error = "not an AGW server (no answer)";
      return tnc::OpenFailure::kOther;
    }
    if (fds[1].revents != 0) {
      error = "interrupted";
      return tnc::OpenFailure::kOther;
    }
    const ssize_t n = recv(fd, buffer.data(), buffer.size(), 0);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
      error = "the AGW server closed the connection";
      return tnc::OpenFailure::kOther;
    }
    if (n > 0) link.Feed({buffer.data(), static_cast<std::size_t>(n)});
  }
  if (link.State() == agw::AgwLink::Greeting::kNotAgw) {
    error = "not an AGW server";
    return tnc::OpenFailure::kOther;
  }
  if (link.State() == agw::AgwLink::Greeting::kRefused) {
    error = "the AGW server refused the call " + ax25::FormatCallsign(address_.call);
    return tnc::OpenFailure::kOther;
  }
  station_->tnc = std::make_unique<builtin_tnc::BuiltinTnc>(link, clock_, address_.call);
  // Registering the call and switching the monitor on may have queued more for the server.
  SendAll(fd, link.Output(), deadline);
  return tnc::OpenFailure::kNone;
}

void AgwSerialDevice::Close() {
  if (!open_) return;
  StopReceiver();
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  station_.reset();
  waker_.SetPendingProbe(nullptr);
  ring_->SetRoomListener(nullptr);
  ring_ = nullptr;
  open_ = false;
}

bool AgwSerialDevice::StartReceiver() {
  stop_.store(false, std::memory_order_release);
  SignalsBlocked blocked;
  try {
    receiver_ = std::thread([this] { ReceiveLoop(); });
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

void AgwSerialDevice::StopReceiver() {
  stop_.store(true, std::memory_order_release);
  SignalEventFd(wakeFd_);
  if (receiver_.joinable()) receiver_.join();
}

void AgwSerialDevice::RoomFreed() {
  SignalEventFd(wakeFd_);
}

void AgwSerialDevice::ReceiveLoop() {
  while (!stop_.load(std::memory_order_acquire)) {
    if (down_.load(std::memory_order_acquire)) {
      if (!Reconnect()) return;
    } else if (!ReceiveOnce()) {
      Lose();
    }
  }
}

// Until the TNC's next timer: its guard or packet time, or the link's next question.
int AgwSerialDevice::WaitTimeoutLocked() {
  const tnc::Millis now = clock_.Now();
  std::optional<tnc::Millis> next = station_->tnc->NextDeadline();
  if (const std::optional<tnc::Millis> poll = station_->link.NextPoll())
    next = next ? std::min(*next, *poll) : *poll;
  if (!station_->tnc->Output().empty() && ring_->Room() > 0) return 0;
  return next ? PollTimeout(std::max<tnc::Millis>(*next - now, 0)) : -1;
}

// One wait and what follows it; false when the connection is gone.
bool AgwSerialDevice::ReceiveOnce() {
  short events = 0;
  int timeout = -1;
  {
    std::lock_guard lock(mutex_);
    if (station_->tnc->Output().size() < kMostHeldForSession) events |= POLLIN;
    if (!station_->link.Output().empty()) events |= POLLOUT;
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
    n = recv(fd_, buffer.data(), buffer.size(), 0);
    // End of stream, or an error such as a reset: the server is gone.
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return false;
  }
  std::lock_guard lock(mutex_);
  if (n > 0) station_->link.Feed({buffer.data(), static_cast<std::size_t>(n)});
  if (station_->link.State() == agw::AgwLink::Greeting::kNotAgw) return false;
  station_->link.Poll(clock_.Now());
  station_->tnc->Poll();
  DeliverLocked();
  clearToSend_.notify_all();
  return FlushLocked();
}

bool AgwSerialDevice::FlushLocked() {
  std::vector<std::uint8_t>& out = station_->link.Output();
  while (!out.empty() && fd_ >= 0) {
    const ssize_t n = send(fd_, out.data(), out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      out.erase(out.begin(), out.begin() + n);
      continue;
    }
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR);
  }
  return true;
}

void AgwSerialDevice::DeliverLocked() {
  std::string& out = station_->tnc->Output();
  if (out.empty()) return;
  const std::size_t put =
      ring_->PutSome(reinterpret_cast<const std::uint8_t*>(out.data()), out.size());
  out.erase(0, put);
  if (put > 0) waker_.Notify();
}

void AgwSerialDevice::Lose() {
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
// A fresh station is greeted on each new connection.
bool AgwSerialDevice::Reconnect() {
  std::int64_t pause = firstPauseMs_;
  for (;;) {
    if (!PauseBeforeReconnecting(pause)) return false;
    std::string error;
    const int fd = connector_.Connect(wakeFd_, error);
    if (stop_.load(std::memory_order_acquire)) {
      if (fd >= 0) close(fd);
      return false;
    }
    if (fd >= 0) {
      {
        // The session thread does not touch the station while the server is away.
        std::lock_guard lock(mutex_);
        station_ = std::make_unique<Station>();
      }
      if (Greet(fd, error) == tnc::OpenFailure::kNone) {
        {
          std::lock_guard lock(mutex_);
          fd_ = fd;
        }
        down_.store(false, std::memory_order_release);
        changes_.NoteBack();
        waker_.Notify();
        return true;
      }
      close(fd);
    }
    pause = std::min<std::int64_t>(pause * 2, longestPauseMs_);
  }
}

bool AgwSerialDevice::PauseBeforeReconnecting(std::int64_t ms) {
  const std::int64_t until = NowMs() + ms;
  for (;;) {
    if (stop_.load(std::memory_order_acquire)) return false;
    const std::int64_t left = until - NowMs();
    if (left <= 0) return true;
    pollfd wake{wakeFd_, POLLIN, 0};
    poll(&wake, 1, PollTimeout(left));
    DrainEventFd(wakeFd_);
  }
}

tnc::SendResult AgwSerialDevice::Send(std::uint8_t b, tnc::Millis limit) {
  return SendBlock({&b, 1}, limit) == 1 ? tnc::SendResult::kSent : tnc::SendResult::kTimedOut;
}

std::size_t AgwSerialDevice::SendBlock(std::span<const std::uint8_t> bytes, tnc::Millis limit) {
  if (!open_ || bytes.empty()) return 0;
  std::unique_lock lock(mutex_);
  const std::size_t sent = FeedLocked(bytes, NowMs() + limit, lock);
  lock.unlock();
  // The receive thread looks at the TNC's timers and the socket again.
  SignalEventFd(wakeFd_);
  return sent;
}

// Hands the TNC as many bytes as it takes before the deadline, each while it is clear to send.
std::size_t AgwSerialDevice::FeedLocked(std::span<const std::uint8_t> bytes, std::int64_t deadline,
                                        std::unique_lock<std::mutex>& lock) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    if (down_.load(std::memory_order_acquire) || fd_ < 0) break;
    builtin_tnc::BuiltinTnc& tnc = *station_->tnc;
    if (!tnc.ClearToSend()) {
      const std::int64_t left = deadline - NowMs();
      if (left <= 0) break;
      // A lost server also tells; the time-out only bounds the wait.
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
