// Host names and ports as the port addresses spell them, and connections to them.
#include "platform/tcp_connector.hpp"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

namespace toblix::platform {
namespace {

// How long a host may take to accept the connection.
constexpr int kConnectTimeoutMs = 3000;
// A host that stops answering is noticed after about this many seconds of silence
// (keep-alive probes), rather than hours.
constexpr int kKeepIdleSeconds = 10;
constexpr int kKeepIntervalSeconds = 5;
constexpr int kKeepCount = 3;

bool AllDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool ValidHost(std::string_view host) {
  // A name, an IPv4 address or (without brackets) an IPv6 one: nothing that could be read
  // as an option or a path.
  if (host.empty() || host.size() > 253 || host.front() == '-') return false;
  return std::all_of(host.begin(), host.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '-' || c == ':' || c == '_';
  });
}

void SetSocketOptions(int fd) {
  const int on = 1;
  // Each typed key goes out as it is typed, as it would on a serial line.
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &kKeepIdleSeconds, sizeof kKeepIdleSeconds);
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &kKeepIntervalSeconds, sizeof kKeepIntervalSeconds);
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &kKeepCount, sizeof kKeepCount);
}

// Connects fd to one address within the time-out; false with errno's reason. A signal on
// wakeFd (the port closing) gives up at once.
bool ConnectWithin(int fd, const sockaddr* address, socklen_t addressLength, int wakeFd,
                   std::string& error) {
  if (connect(fd, address, addressLength) == 0) return true;
  if (errno != EINPROGRESS) {
    error = std::strerror(errno);
    return false;
  }
  std::array<pollfd, 2> fds{{{fd, POLLOUT, 0}, {wakeFd, POLLIN, 0}}};
  const int ready = poll(fds.data(), fds.size(), kConnectTimeoutMs);
  if (ready == 0) {
    error = "no answer";
    return false;
  }
  if (ready < 0 || fds[1].revents != 0) {
    error = "interrupted";
    return false;
  }
  int status = 0;
  socklen_t length = sizeof status;
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &status, &length) != 0) status = errno;
  if (status != 0) {
    error = std::strerror(status);
    return false;
  }
  return true;
}

}  // namespace

std::optional<HostPort> ParseHostPort(std::string_view text) {
  std::string_view host;
  std::string_view port;
  if (text.starts_with('[')) {
    const std::size_t close = text.find(']');
    if (close == std::string_view::npos || text.substr(close + 1, 1) != ":") return std::nullopt;
    host = text.substr(1, close - 1);
    port = text.substr(close + 2);
  } else {
    const std::size_t colon = text.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
    // An IPv6 address needs its brackets, or its last group would be taken for the port.
    if (host.find(':') != std::string_view::npos) return std::nullopt;
  }
  if (!ValidHost(host) || !AllDigits(port) || port.size() > 5) return std::nullopt;
  const int number = std::stoi(std::string(port));
  if (number < 1 || number > 65535) return std::nullopt;
  return HostPort{std::string(host), std::to_string(number)};
}

// The port must close at once while it waits for a connection, however long a name server
// would take; the next session looks the name up again.
bool TcpConnector::Resolve(const HostPort& where, std::string& error) {
  endpoints_.clear();
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int status = getaddrinfo(where.host.c_str(), where.port.c_str(), &hints, &found);
  if (status != 0) {
    error = gai_strerror(status);
    return false;
  }
  for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
    if (a->ai_addrlen > sizeof(sockaddr_storage)) continue;
    Endpoint endpoint{};
    std::memcpy(&endpoint.address, a->ai_addr, a->ai_addrlen);
    endpoint.length = a->ai_addrlen;
    endpoint.family = a->ai_family;
    endpoint.protocol = a->ai_protocol;
    endpoints_.push_back(endpoint);
  }
  freeaddrinfo(found);
  if (endpoints_.empty()) error = gai_strerror(EAI_NONAME);
  return !endpoints_.empty();
}

int TcpConnector::Connect(int wakeFd, std::string& error) const {
  int fd = -1;
  for (const Endpoint& e : endpoints_) {
    fd = socket(e.family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, e.protocol);
    if (fd < 0) {
      error = std::strerror(errno);
      continue;
    }
    if (ConnectWithin(fd, reinterpret_cast<const sockaddr*>(&e.address), e.length, wakeFd, error)) {
      SetSocketOptions(fd);
      return fd;
    }
    close(fd);
    fd = -1;
  }
  return -1;
}

bool TcpConnector::Reconnect(ReceiverThread& thread, int wakeFd, std::int64_t first,
                             std::int64_t longest, const std::function<bool(int fd)>& adopt) const {
  std::int64_t pause = first;
  for (;;) {
    if (!thread.Pause(pause)) return false;
    std::string error;
    const int fd = Connect(wakeFd, error);
    if (thread.Stopping()) {
      if (fd >= 0) close(fd);
      return false;
    }
    if (fd >= 0) {
      if (adopt(fd)) return true;
      close(fd);
    }
    pause = std::min<std::int64_t>(pause * 2, longest);
  }
}

}  // namespace toblix::platform
