// One poll loop over the stop signals, the listener and the connected host. Output waits in
// the TNC's queue while the socket is full, as it does for a pseudo-terminal.
#include "tools/tncsim/tcp_host.hpp"

#include <arpa/inet.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <string_view>

#include "tools/tncsim/event_loop.hpp"

namespace toblix::tncsim {
namespace {

// Listens on the loopback address and serves one host at a time until a stop signal. Each round of
// RunTcpLoop flushes the TNC's output, waits in poll, handles signals, new connections and
// received bytes, then ticks the TNC if its timer is due. FlushTo and ReadFrom report a lost host
// as false, and the loop then closes the socket and resets the TNC.
constexpr std::size_t kReadSize = 65536;

// Sends what the socket takes; false when the host has gone.
bool FlushTo(int host, SimulatedTnc& tnc) {
  OutputQueue& out = tnc.Output();
  while (!out.Empty()) {
    const std::string_view pending = out.Pending();
    // MSG_NOSIGNAL turns a write to a host that has gone into an EPIPE error; SIGPIPE would by
    // default end the process.
    const ssize_t sent = send(host, pending.data(), pending.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent > 0) {
      out.Consume(static_cast<std::size_t>(sent));
      // Refills a running flood before the queue is tested again, so sending goes on until the
      // socket is full.
      tnc.TopUp();
    } else if (sent < 0 && errno == EINTR) {
      continue;
    } else {
      return sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
  }
  return true;
}

// Takes what the host sent; false when it disconnected.
bool ReadFrom(int host, SimulatedTnc& tnc, ByteLog& log) {
  static char buffer[kReadSize];
  const ssize_t got = recv(host, buffer, sizeof buffer, MSG_DONTWAIT);
  if (got > 0) {
    const std::string_view bytes(buffer, static_cast<std::size_t>(got));
    log.Append(bytes);
    tnc.Receive(bytes, Now());
    return true;
  }
  // A count of 0 is the host's orderly close and gives false; an interrupted read is tried again
  // after the next poll.
  return got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR);
}

// True without a host or when the ioctl fails. Otherwise a single byte still unacknowledged in the
// socket's send queue makes it false.
bool KeepingUp(int host) {
  int unsent = 0;
  return host < 0 || ioctl(host, SIOCOUTQ, &unsent) != 0 || unsent == 0;
}

}  // namespace

bool ListenOnLoopback(int port, int& listener, std::string& error) {
  listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (listener < 0) {
    error = std::string("socket: ") + std::strerror(errno);
    return false;
  }
  const int on = 1;
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener, 4) != 0) {
    // The text is built before close, which may change errno.
    error = "127.0.0.1:" + std::to_string(port) + ": " + std::strerror(errno);
    close(listener);
    listener = -1;
    return false;
  }
  return true;
}

int RunTcpLoop(int listener, SimulatedTnc& tnc, ByteLog& log, int signalFd) {
  int host = -1;
  auto dropHost = [&] {
    close(host);
    host = -1;
    tnc.HostClosed();
  };
  for (;;) {
    if (host >= 0 && !FlushTo(host, tnc)) dropHost();
    pollfd fds[3] = {{signalFd, POLLIN, 0}, {listener, POLLIN, 0}, {host, 0, 0}};
    // POLLOUT is asked for only while output waits; a socket with room would otherwise wake poll
    // at once every round.
    if (host >= 0)
      fds[2].events = static_cast<short>(POLLIN | (tnc.Output().Empty() ? 0 : POLLOUT));
    const int timeout = TimeoutMs(std::chrono::steady_clock::now(), tnc.NextTimer(), {});
    if (poll(fds, 3, timeout) < 0 && errno != EINTR) return 1;
    if (fds[0].revents & POLLIN) {
      signalfd_siginfo info;
      if (read(signalFd, &info, sizeof info) != sizeof info ||
          (info.ssi_signo != SIGUSR1 && info.ssi_signo != SIGUSR2))
        return 0;
      // Pulling the device out, over the network: the host's connection drops.
      if (info.ssi_signo == SIGUSR1 && host >= 0) dropHost();
      // The host polled may be gone now, so the other results are dropped; the next poll reports
      // what is still pending.
      continue;
    }
    if (fds[1].revents & POLLIN) {
      const int incoming = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (incoming >= 0 && host >= 0) {
        close(incoming);  // the TNC has one serial port
      } else if (incoming >= 0) {
        host = incoming;
        const int on = 1;
        setsockopt(host, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
      }
    }
    // A host accepted just above still has revents 0 here, so its first read comes a round later.
    if (host >= 0 && (fds[2].revents & (POLLIN | POLLHUP | POLLERR)) && !ReadFrom(host, tnc, log))
      dropHost();
    const Moment now = Now();
    if (const auto due = tnc.NextTimer(); due && now.steady >= *due) tnc.Tick(now, KeepingUp(host));
  }
}

}  // namespace toblix::tncsim
