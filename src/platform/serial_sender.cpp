#include "platform/serial_sender.hpp"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "platform/serial_line.hpp"
#include "platform/serial_receiver.hpp"
#include "platform/signals.hpp"
#include "platform/thread_support.hpp"

namespace toblix::platform {
namespace {

// How often the clear-to-send line is looked at while the TNC holds it low.
constexpr int kClearToSendPollMs = 10;

}  // namespace

void SerialSender::Attach(int fd) {
  fd_ = fd;
  Renewed(fd);
}

// The new device's DTR and RTS are down until the next send raises them.
void SerialSender::Renewed(int fd) {
  modemLines_.store(HasModemLines(fd), std::memory_order_relaxed);
  linesRaised_.store(false, std::memory_order_relaxed);
}

void SerialSender::Detach() {
  if (fd_ < 0) return;
  const int lines = TIOCM_DTR | TIOCM_RTS;
  ioctl(fd_, TIOCMBIC, &lines);
  fd_ = -1;
}

bool SerialSender::Usable() const {
  return fd_ >= 0 && !receiver_.Vanished();
}

void SerialSender::RaiseLines() {
  if (linesRaised_.load(std::memory_order_relaxed)) return;
  // Nothing but Close (or a device that comes back) drops them again, so once is enough.
  const int lines = TIOCM_DTR | TIOCM_RTS;
  ioctl(fd_, TIOCMBIS, &lines);
  linesRaised_.store(true, std::memory_order_relaxed);
}

tnc::SendResult SerialSender::Send(std::uint8_t b, Millis limit) {
  if (!Usable()) return tnc::SendResult::kTimedOut;
  RaiseLines();
  // Each wait has the whole limit: a long clear-to-send wait must not leave the transmitter
  // only a moment.
  if (!WaitForClearToSend(NowMs() + limit) || WriteSome(std::span(&b, 1), NowMs() + limit) != 1)
    return tnc::SendResult::kTimedOut;
  return tnc::SendResult::kSent;
}

std::size_t SerialSender::SendBlock(std::span<const std::uint8_t> bytes, Millis limit) {
  std::size_t sent = 0;
  if (modemLines_.load(std::memory_order_relaxed)) {
    while (sent < bytes.size() && Send(bytes[sent], limit) == tnc::SendResult::kSent)
      ++sent;
    return sent;
  }
  if (!Usable()) return 0;
  RaiseLines();
  while (sent < bytes.size()) {
    const std::size_t wrote = WriteSome(bytes.subspan(sent), NowMs() + limit);
    if (wrote == 0) break;
    sent += wrote;
  }
  return sent;
}

bool SerialSender::WaitForClearToSend(std::int64_t deadline) {
  // A device without modem lines (a pseudo-terminal) counts as always clear to send.
  if (!modemLines_.load(std::memory_order_relaxed)) return true;
  for (;;) {
    int status = 0;
    if (ioctl(fd_, TIOCMGET, &status) != 0) return false;  // the adapter went away
    if ((status & TIOCM_CTS) != 0) return true;
    const std::int64_t remaining = deadline - NowMs();
    if (remaining <= 0 || receiver_.Vanished() || TerminationRequest() != 0) return false;
    poll(nullptr, 0, PollTimeout(std::min<std::int64_t>(remaining, kClearToSendPollMs)));
  }
}

std::size_t SerialSender::WriteSome(std::span<const std::uint8_t> bytes, std::int64_t deadline) {
  for (;;) {
    const ssize_t n = write(fd_, bytes.data(), bytes.size());
    if (n > 0) return static_cast<std::size_t>(n);
    if (n < 0 && errno != EAGAIN && errno != EINTR) return 0;
    const std::int64_t remaining = deadline - NowMs();
    if (remaining <= 0 || receiver_.Vanished() || TerminationRequest() != 0) return 0;
    // A termination request ends the wait too: the program is to end, not to wait for the TNC.
    std::array<pollfd, 2> fds{{{fd_, POLLOUT, 0}, {TerminationFd(), POLLIN, 0}}};
    if (poll(fds.data(), fds.size(), PollTimeout(remaining)) > 0 &&
        (fds[0].revents & POLLOUT) == 0 && (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0)
      return 0;
  }
}

}  // namespace toblix::platform
