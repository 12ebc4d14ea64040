// The AGW port's address and its station: the AGW link, whose greeting is the server's
// version, ports and the registration of our call.
#include "platform/agw_serial_device.hpp"

#include "agw/agw_link.hpp"

namespace toblix::platform {
namespace {

// Puts an AGW link behind the interface that the built-in TNC's device drives, and turns an
// address into that link. Open calls Prepare, which parses the address and resolves the host once,
// then Reach for a stream, then MakeStation. Constructing the station starts the link with our
// call, so its first bytes are ready for the device to send. A reconnect repeats only Reach and
// MakeStation, both working from what Prepare stored.
class AgwStation final : public ModemStation {
 public:
  explicit AgwStation(const ax25::Callsign& call) : call_(call) { link_.Start(call); }

  ax25::PacketLink& Link() override { return link_; }
  Greeting State(std::string& why) const override {
    switch (link_.State()) {
      case agw::AgwLink::Greeting::kWaiting:
        return Greeting::kWaiting;
      case agw::AgwLink::Greeting::kReady:
        return Greeting::kReady;
      case agw::AgwLink::Greeting::kRefused:
        why = "the AGW server refused the call " + ax25::FormatCallsign(call_);
        return Greeting::kFailed;
      case agw::AgwLink::Greeting::kNotAgw:
        break;
    }
    why = "not an AGW server";
    return Greeting::kFailed;
  }
  std::string Silent() const override { return "not an AGW server (no answer)"; }
  // A refused call is left out because State reports it during the greeting; true here makes the
  // receive loop drop the stream and reconnect.
  bool Broken() const override { return link_.State() == agw::AgwLink::Greeting::kNotAgw; }
  void Feed(std::span<const std::uint8_t> bytes) override { link_.Feed(bytes); }
  std::vector<std::uint8_t>& Output() override { return link_.Output(); }
  std::optional<Millis> NextDeadline() const override { return link_.NextPoll(); }
  void Poll(Millis now) override { link_.Poll(now); }

 private:
  ax25::Callsign call_;
  agw::AgwLink link_;
};

}  // namespace

std::optional<AgwAddress> ParseAgwAddress(std::string_view text) {
  if (!text.starts_with(kAgwScheme)) return std::nullopt;
  text.remove_prefix(kAgwScheme.size());
  // The last slash splits port from call: "localhost:8000/N0CALL" has it at index 14, giving
  // "localhost:8000" and "N0CALL".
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

tnc::OpenFailure AgwSerialDevice::Prepare(const std::string& address, const tnc::LineParameters&,
                                          std::string& error) {
  const std::optional<AgwAddress> parsed = ParseAgwAddress(address);
  if (!parsed) {
    error = "not agw://HOST:PORT/CALL";
    return tnc::OpenFailure::kOther;
  }
  // Kept for the device's whole life on this address, since MakeStation and Call read it again on
  // every reconnect.
  address_ = *parsed;
  if (!connector_.Resolve(address_, error)) return tnc::OpenFailure::kUnreachable;
  return tnc::OpenFailure::kNone;
}

int AgwSerialDevice::Reach(int wakeFd, tnc::OpenFailure& failure, std::string& error) {
  // Set before the outcome is known; the caller reads it only when the returned descriptor is
  // negative.
  failure = tnc::OpenFailure::kUnreachable;
  return connector_.Connect(wakeFd, error);
}

std::unique_ptr<ModemStation> AgwSerialDevice::MakeStation() {
  return std::make_unique<AgwStation>(address_.call);
}

}  // namespace toblix::platform
