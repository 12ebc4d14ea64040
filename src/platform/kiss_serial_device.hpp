// The built-in TNC over a KISS TNC: kiss+tcp://HOST:PORT/CALL reaches a KISS server on the
// network (a software modem's KISS port), kiss:DEVICE/CALL a KISS TNC on a serial line set as
// the configuration says. The TNC only keys the radio: the connected mode is our own.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "ax25/packet_link.hpp"
#include "platform/builtin_tnc_device.hpp"
#include "platform/tcp_connector.hpp"

namespace toblix::platform {

inline constexpr std::string_view kKissTcpScheme = "kiss+tcp://";
inline constexpr std::string_view kKissSerialScheme = "kiss:";

struct KissAddress {
  std::optional<HostPort> network;  // kiss+tcp://
  std::string device;               // kiss:DEVICE
  ax25::Callsign call;
  bool operator==(const KissAddress&) const = default;
};

// kiss+tcp://HOST:PORT/CALL (an IPv6 host in brackets) or kiss:DEVICE/CALL (the call after
// the device path's last slash); nothing when it is not well made.
std::optional<KissAddress> ParseKissAddress(std::string_view text);
bool LooksLikeKissAddress(std::string_view text);

class KissSerialDevice final : public BuiltinTncDevice {
 public:
  KissSerialDevice(Waker& waker, TimeSource& clock)
      : BuiltinTncDevice(waker, clock), clock_(clock) {}
  ~KissSerialDevice() override { Close(); }

 private:
  tnc::OpenFailure Prepare(const std::string& address, const tnc::LineParameters& line,
                           std::string& error) override;
  int Reach(int wakeFd, tnc::OpenFailure& failure, std::string& error) override;
  std::unique_ptr<ModemStation> MakeStation() override;
  ax25::Callsign Call() const override { return address_.call; }

  TimeSource& clock_;
  KissAddress address_;
  tnc::LineParameters line_;
  TcpConnector connector_;
};

}  // namespace toblix::platform
