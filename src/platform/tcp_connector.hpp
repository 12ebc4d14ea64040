// Reaching a host on the network for the TNC ports: HOST:PORT as the port addresses spell it,
// the host's addresses looked up once, and a connection made within a time-out that a signal
// on the port's eventfd cuts short. Shared by the raw, Telnet and AGW ports.
#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/thread_support.hpp"

namespace toblix::platform {

struct HostPort {
  std::string host;  // a name or an address; an IPv6 address without its brackets
  std::string port;  // digits, 1 to 65535
  bool operator==(const HostPort&) const = default;
};

// "host:port" or "[v6]:port"; nothing when it is not well made (an IPv6 address without its
// brackets, a host that could be read as an option, a port out of range).
std::optional<HostPort> ParseHostPort(std::string_view text);

class TcpConnector {
 public:
  // Looks the host up; false with the resolver's reason. A lookup cannot be cut short, so
  // it is done once, as the port opens, and reconnections use what it found.
  bool Resolve(const HostPort& where, std::string& error);
  // A connected, non-blocking socket with keep-alive and no send delay, or -1 with the
  // reason; a signal on wakeFd gives up at once.
  int Connect(int wakeFd, std::string& error) const;
  // A receive thread's way back after its connection was lost: connects again after a pause
  // that starts at first and doubles with each failure up to longest, until adopt takes a
  // connection (a socket it refuses is closed here). False when the thread is to stop.
  bool Reconnect(ReceiverThread& thread, int wakeFd, std::int64_t first, std::int64_t longest,
                 const std::function<bool(int fd)>& adopt) const;

 private:
  struct Endpoint {
    sockaddr_storage address;
    socklen_t length;
    int family;
    int protocol;
  };
  std::vector<Endpoint> endpoints_;
};

}  // namespace toblix::platform
