// The network port. The session thread opens, sends and closes; the receive thread reads,
// decodes, answers the Telnet negotiation and, when the connection drops, makes a new one.
// Like the serial device's, the receive thread reads no more than the ring has room for
// (decoding only ever shortens the bytes), so a full ring leaves bytes in the socket.
#include "platform/network_serial_device.hpp"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "platform/agw_serial_device.hpp"
#include "platform/thread_support.hpp"

namespace toblix::platform {
namespace {

constexpr std::string_view kRawScheme = "tcp://";
constexpr std::string_view kRfc2217Scheme = "rfc2217://";

// How often clear-to-send and a full socket are looked at while a byte waits.
constexpr int kSendPollMs = 10;
// How long the farewell may take to leave at close.
constexpr int kFarewellMs = 200;
// One read takes what has come, up to this much (and no more than the ring has room for).
constexpr std::size_t kReadChunk = 8192;
}  // namespace

bool LooksLikeNetworkAddress(std::string_view text) {
  return text.starts_with(kRawScheme) || text.starts_with(kRfc2217Scheme) ||
         text.starts_with(kAgwScheme);
}

std::optional<NetworkAddress> ParseNetworkAddress(std::string_view text) {
  NetworkAddress address;
  if (text.starts_with(kRawScheme)) {
    text.remove_prefix(kRawScheme.size());
  } else if (text.starts_with(kRfc2217Scheme)) {
    address.rfc2217 = true;
    text.remove_prefix(kRfc2217Scheme.size());
  } else {
    return std::nullopt;
  }
  const std::optional<HostPort> where = ParseHostPort(text);
  if (!where) return std::nullopt;
  address.host = where->host;
  address.port = where->port;
  return address;
}

NetworkSerialDevice::NetworkSerialDevice(Waker& waker)
    : waker_(waker), wakeFd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

NetworkSerialDevice::~NetworkSerialDevice() {
  Close();
  if (wakeFd_ >= 0) close(wakeFd_);
}

tnc::OpenResult NetworkSerialDevice::Open(const std::string& address,
                                          const tnc::LineParameters& line, tnc::RxRing& ring) {
  Close();
  const std::optional<NetworkAddress> parsed = ParseNetworkAddress(address);
  if (!parsed) {
    return tnc::OpenResult::Failed(tnc::OpenFailure::kOther, address,
                                   "not tcp://HOST:PORT or rfc2217://HOST:PORT");
  }
  if (wakeFd_ < 0) return tnc::OpenResult::Failed(tnc::OpenFailure::kOther, address, "no eventfd");
  address_ = *parsed;
  line_ = line;
  DrainEventFd(wakeFd_);
  std::string error;
  const int fd = connector_.Resolve({parsed->host, parsed->port}, error)
                     ? connector_.Connect(wakeFd_, error)
                     : -1;
  if (fd < 0) return tnc::OpenResult::Failed(tnc::OpenFailure::kUnreachable, address, error);
  changes_.Reset();
  ring_ = &ring;
  Adopt(fd);
  ring.SetRoomListener(this);
  waker_.SetPendingProbe([this] { return !ring_->Empty() || changes_.Pending(); });
  if (!receiver_.Start(wakeFd_, [this] { ReceiveLoop(); })) {
    waker_.SetPendingProbe(nullptr);
    ring.SetRoomListener(nullptr);
    ring_ = nullptr;
    close(fd_);
    fd_ = -1;
    return tnc::OpenResult::Failed(tnc::OpenFailure::kOther, address, std::strerror(EAGAIN));
  }
  open_ = true;
  return tnc::OpenResult::Success(address);
}

void NetworkSerialDevice::Close() {
  if (!open_) return;
  receiver_.Stop();
  if (fd_ >= 0) {
    if (codec_) out_ += codec_->Farewell();
    Drain(NowMs() + kFarewellMs);
    close(fd_);
    fd_ = -1;
  }
  out_.clear();
  codec_.reset();
  waker_.SetPendingProbe(nullptr);
  ring_->SetRoomListener(nullptr);
  ring_ = nullptr;
  open_ = false;
}

// A fresh connection: a fresh Telnet state, and the greeting goes first.
void NetworkSerialDevice::Adopt(int fd) {
  std::string greeting;
  if (address_.rfc2217) {
    codec_.emplace(line_);
    greeting = codec_->Greeting();
  } else {
    codec_.reset();
  }
  clearToSend_.store(true, std::memory_order_release);
  comPortAgreed_.store(false, std::memory_order_release);
  {
    std::lock_guard lock(mutex_);
    fd_ = fd;
    out_ = std::move(greeting);
    FlushLocked();
  }
  down_.store(false, std::memory_order_release);
}

void NetworkSerialDevice::RoomFreed() {
  SignalEventFd(wakeFd_);
}

void NetworkSerialDevice::ReceiveLoop() {
  while (!receiver_.Stopping()) {
    if (down_.load(std::memory_order_acquire)) {
      if (!Reconnect()) return;
    } else if (ring_->Room() == 0) {
      WaitForRoom(*ring_, wakeFd_);
    } else if (!ReceiveOnce()) {
      Lose();
    }
  }
}

// One wait and one read; false when the connection is gone.
bool NetworkSerialDevice::ReceiveOnce() {
  const short out = OutputPending() ? POLLOUT : 0;
  std::array<pollfd, 2> fds{{{fd_, static_cast<short>(POLLIN | out), 0}, {wakeFd_, POLLIN, 0}}};
  if (poll(fds.data(), fds.size(), -1) < 0) return errno == EINTR;
  if (fds[1].revents != 0) {
    DrainEventFd(wakeFd_);  // a stop request (the loop looks) or a late room signal
    return true;
  }
  const short events = fds[0].revents;
  if ((events & POLLOUT) != 0) {
    std::lock_guard lock(mutex_);
    if (!FlushLocked()) return false;
  }
  if ((events & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) == 0) return true;
  std::array<std::uint8_t, kReadChunk> buffer;
  const std::size_t room = static_cast<std::size_t>(ring_->Room());
  const ssize_t n = recv(fd_, buffer.data(), std::min(room, buffer.size()), 0);
  if (n > 0) {
    const std::uint8_t* data = buffer.data();
    std::size_t size = static_cast<std::size_t>(n);
    if (codec_) {
      Decode(buffer.data(), size);
      data = reinterpret_cast<const std::uint8_t*>(decoded_.data());
      size = decoded_.size();
    }
    if (size != 0) {
      ring_->PutSome(data, size);
      waker_.Notify();
    }
    // Only after a read that took little: one that took much finds more at once.
    if (static_cast<std::size_t>(n) < std::min(room, buffer.size()) / 2) PauseToGather(wakeFd_);
    return true;
  }
  // End of stream, or an error such as a reset: the connection is gone.
  return n < 0 && (errno == EAGAIN || errno == EINTR);
}

void NetworkSerialDevice::Decode(const std::uint8_t* bytes, std::size_t n) {
  decoded_.clear();
  replies_.clear();
  codec_->Feed({bytes, n}, decoded_, replies_);
  clearToSend_.store(codec_->ClearToSend(), std::memory_order_release);
  comPortAgreed_.store(codec_->ComPortState() == Rfc2217Codec::ComPort::kAgreed,
                       std::memory_order_release);
  if (replies_.empty()) return;
  std::lock_guard lock(mutex_);
  out_ += replies_;
  FlushLocked();
}

void NetworkSerialDevice::Lose() {
  {
    std::lock_guard lock(mutex_);
    close(fd_);
    fd_ = -1;
    sentBeforeLoss_ = outStart_;
    outStart_ += out_.size();
    out_.clear();
    ++losses_;
  }
  down_.store(true, std::memory_order_release);
  changes_.NoteLost();
  waker_.Notify();
}

// False when the port is closing.
bool NetworkSerialDevice::Reconnect() {
  return connector_.Reconnect(receiver_, wakeFd_, firstPauseMs_, longestPauseMs_, [this](int fd) {
    Adopt(fd);
    changes_.NoteBack();
    waker_.Notify();
    return true;
  });
}

bool NetworkSerialDevice::OutputPending() {
  std::lock_guard lock(mutex_);
  return !out_.empty();
}

// Sends what the socket takes now; false when the connection has failed.
bool NetworkSerialDevice::FlushLocked() {
  while (!out_.empty() && fd_ >= 0) {
    const ssize_t n = send(fd_, out_.data(), out_.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      out_.erase(0, static_cast<std::size_t>(n));
      outStart_ += static_cast<std::uint64_t>(n);
      continue;
    }
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR);
  }
  return true;
}

tnc::SendResult NetworkSerialDevice::Send(std::uint8_t b, Millis limit) {
  if (!open_ || down_.load(std::memory_order_acquire)) return tnc::SendResult::kTimedOut;
  if (!WaitForClearToSend(NowMs() + limit)) return tnc::SendResult::kTimedOut;
  {
    std::lock_guard lock(mutex_);
    if (fd_ < 0) return tnc::SendResult::kTimedOut;
    // The address, not the codec: the receive thread makes a new codec at each reconnection.
    if (address_.rfc2217) {
      Rfc2217Codec::Escape(b, out_);
    } else {
      out_ += static_cast<char>(b);
    }
    if (!FlushLocked()) return tnc::SendResult::kTimedOut;
  }
  return Drain(NowMs() + limit) ? tnc::SendResult::kSent : tnc::SendResult::kTimedOut;
}

// The block is escaped and queued whole and goes out in as few sends as the socket takes, after
// one wait for clear-to-send. When the wait for the socket runs out, the bytes after the first
// one still queued are taken back out of the queue, so that the caller's next block (which
// starts after the byte reported) sends them once, in order; that byte stays queued, as a
// byte of Send whose wait ran out does.
std::size_t NetworkSerialDevice::SendBlock(std::span<const std::uint8_t> bytes, Millis limit) {
  if (!open_ || down_.load(std::memory_order_acquire) || bytes.empty()) return 0;
  if (!WaitForClearToSend(NowMs() + limit)) return 0;
  std::uint64_t start = 0;
  std::uint64_t losses = 0;
  {
    std::lock_guard lock(mutex_);
    if (fd_ < 0) return 0;
    start = outStart_ + out_.size();
    losses = losses_;
    if (address_.rfc2217) {
      Rfc2217Codec::Escape(bytes, out_);
    } else {
      out_.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    FlushLocked();
  }
  if (Drain(NowMs() + limit)) return bytes.size();
  std::lock_guard lock(mutex_);
  // Bytes that were in the queue when a connection dropped count as sent up to where the
  // socket had taken them, as a byte of Send does.
  const bool dropped = losses != losses_;
  const std::uint64_t sent = dropped ? sentBeforeLoss_ : outStart_;
  std::size_t whole = 0;
  std::uint64_t end = start;
  for (; whole < bytes.size(); ++whole) {
    const std::uint64_t next = end + EncodedLength(bytes[whole]);
    if (next > sent) break;
    end = next;
  }
  if (!dropped && whole < bytes.size()) {
    // The encoded block ends at queued; what follows it (replies the receive thread queued)
    // stays.
    std::uint64_t queued = end;
    for (std::size_t i = whole; i < bytes.size(); ++i)
      queued += EncodedLength(bytes[i]);
    const std::uint64_t keepUntil = end + EncodedLength(bytes[whole]);
    out_.erase(static_cast<std::size_t>(keepUntil - outStart_),
               static_cast<std::size_t>(queued - keepUntil));
  }
  return whole;
}

std::uint64_t NetworkSerialDevice::EncodedLength(std::uint8_t b) const {
  return address_.rfc2217 ? Rfc2217Codec::EscapedLength(b) : 1;
}

bool NetworkSerialDevice::WaitForClearToSend(std::int64_t deadline) const {
  while (!clearToSend_.load(std::memory_order_acquire)) {
    const std::int64_t left = deadline - NowMs();
    if (left <= 0 || down_.load(std::memory_order_acquire)) return false;
    poll(nullptr, 0, PollTimeout(std::min<std::int64_t>(left, kSendPollMs)));
  }
  return true;
}

// Waits until the queue has gone to the socket; false when the deadline passed first or the
// connection went down.
bool NetworkSerialDevice::Drain(std::int64_t deadline) {
  for (;;) {
    int fd = -1;
    {
      std::lock_guard lock(mutex_);
      if (fd_ < 0 || !FlushLocked()) return false;
      if (out_.empty()) return true;
      fd = fd_;
    }
    const std::int64_t left = deadline - NowMs();
    if (left <= 0) return false;
    // The socket may be replaced meanwhile; the short wait only bounds a look at it.
    pollfd writable{fd, POLLOUT, 0};
    poll(&writable, 1, PollTimeout(std::min<std::int64_t>(left, kSendPollMs)));
  }
}

}  // namespace toblix::platform
