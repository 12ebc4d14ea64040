// The built-in TNC over a software modem's AGW port: agw://HOST:PORT/CALL reaches the port,
// asks its version and ports and registers the call; the modem runs the connected mode.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "ax25/packet_link.hpp"
#include "platform/builtin_tnc_device.hpp"
#include "platform/tcp_connector.hpp"

namespace toblix::platform {

inline constexpr std::string_view kAgwScheme = "agw://";

struct AgwAddress : HostPort {
  ax25::Callsign call;
  bool operator==(const AgwAddress&) const = default;
};

// agw://HOST:PORT/CALL (an IPv6 host in brackets); nothing when it is not well made.
std::optional<AgwAddress> ParseAgwAddress(std::string_view text);

class AgwSerialDevice final : public BuiltinTncDevice {
 public:
  AgwSerialDevice(Waker& waker, TimeSource& clock) : BuiltinTncDevice(waker, clock) {}
  ~AgwSerialDevice() override { Close(); }

  // Says why not: kOther for an address not well made, a call refused or a server that is
  // not AGW; kUnreachable when nobody is there.
  tnc::OpenResult Open(const std::string& address, tnc::RxRing& ring) {
    return BuiltinTncDevice::Open(address, {}, ring);
  }

 private:
  tnc::OpenFailure Prepare(const std::string& address, const tnc::LineParameters& line,
                           std::string& error) override;
  int Reach(int wakeFd, tnc::OpenFailure& failure, std::string& error) override;
  std::unique_ptr<ModemStation> MakeStation() override;
  ax25::Callsign Call() const override { return address_.call; }

  AgwAddress address_;
  TcpConnector connector_;
};

}  // namespace toblix::platform
