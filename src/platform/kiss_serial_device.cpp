// The KISS port's address and its station: our own AX.25 link, which tells the TNC its
// channel parameters as each stream opens and then needs no answer.
#include "platform/kiss_serial_device.hpp"

#include "ax25/kiss_link.hpp"
#include "platform/serial_line.hpp"

namespace toblix::platform {
namespace {

// Joins our own link to the byte stream of the device: received bytes go through Feed into link_,
// and what the link sends comes back through the private Write and collects in out_ until the
// device takes it from Output. Time reaches the link only through Poll.
class KissStation final : public ModemStation, private ax25::KissTransport {
 public:
  KissStation(TimeSource& clock, const ax25::Callsign& call) : link_(clock, *this) {
    // Done in the body, when out_ exists too: it is declared after link_, and Write appends to it.
    // The call is set before the link opens.
    link_.SetMyCall(call);
    link_.Open();
  }

  ax25::PacketLink& Link() override { return link_; }
  // A KISS TNC answers nothing: it is ready as soon as it is reached.
  Greeting State(std::string&) const override { return Greeting::kReady; }
  std::string Silent() const override { return "no answer from the KISS TNC"; }
  bool Broken() const override { return false; }
  void Feed(std::span<const std::uint8_t> bytes) override { link_.Feed(bytes); }
  std::vector<std::uint8_t>& Output() override { return out_; }
  std::optional<Millis> NextDeadline() const override { return link_.NextDeadline(); }
  void Poll(Millis now) override {
    // A deadline equal to now counts as due. Expire runs at most once per Poll.
    const std::optional<Millis> due = link_.NextDeadline();
    if (due && *due <= now) link_.Expire();
  }

 private:
  void Write(std::span<const std::uint8_t> bytes) override {
    out_.insert(out_.end(), bytes.begin(), bytes.end());
  }

  ax25::KissLink link_;
  std::vector<std::uint8_t> out_;
};

}  // namespace

bool LooksLikeKissAddress(std::string_view text) {
  return text.starts_with(kKissTcpScheme) || text.starts_with(kKissSerialScheme);
}

std::optional<KissAddress> ParseKissAddress(std::string_view text) {
  KissAddress address;
  const bool network = text.starts_with(kKissTcpScheme);
  if (!network && !text.starts_with(kKissSerialScheme)) return std::nullopt;
  text.remove_prefix(network ? kKissTcpScheme.size() : kKissSerialScheme.size());
  // The last slash splits off the call, since a device path has slashes of its own:
  // "/dev/ttyS0/N0CALL" gives "/dev/ttyS0" and "N0CALL". A slash at 0 means nothing stands before
  // the call.
  const std::size_t slash = text.rfind('/');
  if (slash == std::string_view::npos || slash == 0) return std::nullopt;
  const std::optional<ax25::Callsign> call = ax25::ParseCallsign(text.substr(slash + 1));
  if (!call) return std::nullopt;
  address.call = *call;
  const std::string_view where = text.substr(0, slash);
  if (network) {
    address.network = ParseHostPort(where);
    if (!address.network) return std::nullopt;
  } else {
    // network stays empty here, which is what sends Prepare and Reach down the serial path.
    address.device = std::string(where);
  }
  return address;
}

tnc::OpenFailure KissSerialDevice::Prepare(const std::string& address,
                                           const tnc::LineParameters& line, std::string& error) {
  const std::optional<KissAddress> parsed = ParseKissAddress(address);
  if (!parsed) {
    error = "not kiss+tcp://HOST:PORT/CALL or kiss:DEVICE/CALL";
    return tnc::OpenFailure::kOther;
  }
  address_ = *parsed;
  line_ = line;
  if (address_.network && !connector_.Resolve(*address_.network, error))
    return tnc::OpenFailure::kUnreachable;
  return tnc::OpenFailure::kNone;
}

int KissSerialDevice::Reach(int wakeFd, tnc::OpenFailure& failure, std::string& error) {
  if (address_.network) {
    // Set ahead of the attempt, so it reads kUnreachable even after a success; the returned
    // descriptor tells the outcome.
    failure = tnc::OpenFailure::kUnreachable;
    return connector_.Connect(wakeFd, error);
  }
  int fd = -1;
  const tnc::OpenResult opened = OpenSerialLine(address_.device, line_, fd);
  if (!opened.Opened()) {
    failure = opened.failure;
    error = opened.detail;
  }
  return fd;
}

std::unique_ptr<ModemStation> KissSerialDevice::MakeStation() {
  // Needs the call that Prepare stored. Each station starts with a new link and empty output.
  return std::make_unique<KissStation>(clock_, address_.call);
}

}  // namespace toblix::platform
