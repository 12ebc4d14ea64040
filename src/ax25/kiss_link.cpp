// KISS in and out, the monitor, unproto frames and the parameters; the connection's own
// procedures are in Connection.
#include "ax25/kiss_link.hpp"

#include <algorithm>
#include <string>

namespace toblix::ax25 {

namespace {

struct Parameter {
  std::string_view name;
  int low;
  int high;
};

constexpr Parameter kParameters[] = {
    {"TXDELAY", 0, 255}, {"PERSIST", 0, 255}, {"SLOTTIME", 0, 255}, {"MAXFRAME", 1, 7},
    {"FRACK", 1, 15},    {"RETRY", 1, 15},    {"CHECK", 0, 250},
};

std::string Upper(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

bool AllRepeated(const Frame& frame) {
  return std::all_of(frame.via.begin(), frame.via.end(),
                     [](const Digipeater& digi) { return digi.repeated; });
}

}  // namespace

KissLink::KissLink(TimeSource& clock, KissTransport& transport)
    : transport_(transport), connection_(clock, *this) {}

void KissLink::Open() {
  SendParameter(KissCommand::kTxDelay, parameters_.txDelay);
  SendParameter(KissCommand::kPersistence, parameters_.persist);
  SendParameter(KissCommand::kSlotTime, parameters_.slotTime);
  SendParameter(KissCommand::kFullDuplex, 0);
}

void KissLink::Feed(std::span<const std::uint8_t> bytes) {
  incoming_.clear();
  decoder_.Feed(bytes, incoming_);
  for (const KissFrame& kiss : incoming_)
    TakeFrame(kiss);
  connection_.Flush();
}

void KissLink::TakeFrame(const KissFrame& kiss) {
  // Only port 0's data: a multi-port TNC's other ports, and its replies to commands, are not
  // this link's.
  if (kiss.port != 0 || kiss.command != KissCommand::kData) return;
  const DecodedFrame decoded = DecodeFrame(kiss.payload);
  if (!decoded.frame) {
    ++dropped_[static_cast<std::size_t>(decoded.fault)];
    return;
  }
  const Frame& frame = *decoded.frame;
  Monitor(frame);
  // A frame still on its way through a digipeater is heard, not taken.
  if (frame.destination == mine_ && AllRepeated(frame)) connection_.Take(frame);
}

void KissLink::Monitor(const Frame& frame) {
  if (!monitor_ || !listener_) return;
  HeardFrame heard;
  heard.from = frame.source;
  heard.to = frame.destination;
  for (const Digipeater& digi : frame.via) {
    heard.via.push_back(digi.call);
    heard.repeated.push_back(digi.repeated);
  }
  heard.kind = std::string(FrameTypeName(frame.type));
  heard.info = frame.info;
  listener_->Heard(heard);
}

void KissLink::SetListener(LinkListener* listener) {
  listener_ = listener;
  connection_.SetListener(listener);
}

void KissLink::SetMyCall(const Callsign& mine) {
  mine_ = mine;
  connection_.SetMyCall(mine);
}

void KissLink::Connect(const Callsign& to, std::span<const Callsign> via) {
  connection_.Connect(to, via.first(std::min(via.size(), kMaxDigipeaters)));
}

void KissLink::SendUnproto(const Callsign& to, std::span<const Callsign> via,
                           std::span<const std::uint8_t> info) {
  Frame frame;
  frame.destination = to;
  frame.source = mine_;
  for (const Callsign& call : via.first(std::min(via.size(), kMaxDigipeaters)))
    frame.via.push_back({call, false});
  frame.type = FrameType::kUI;
  // Longer text goes as several frames; an empty one still goes, as a beacon may be.
  std::size_t at = 0;
  do {
    const auto piece = info.subspan(at, std::min(kMaxInfo, info.size() - at));
    frame.info.assign(piece.begin(), piece.end());
    SendFrame(frame);
    at += kMaxInfo;
  } while (at < info.size());
}

bool KissLink::SetParameter(std::string_view name, int value) {
  const std::string upper = Upper(name);
  const auto found = std::find_if(std::begin(kParameters), std::end(kParameters),
                                  [&](const Parameter& p) { return p.name == upper; });
  if (found == std::end(kParameters) || value < found->low || value > found->high) return false;
  LinkTimings& timings = connection_.Timings();
  if (upper == "TXDELAY") {
    parameters_.txDelay = value;
    SendParameter(KissCommand::kTxDelay, value);
  } else if (upper == "PERSIST") {
    parameters_.persist = value;
    SendParameter(KissCommand::kPersistence, value);
  } else if (upper == "SLOTTIME") {
    parameters_.slotTime = value;
    SendParameter(KissCommand::kSlotTime, value);
  } else if (upper == "MAXFRAME") {
    timings.maxFrame = value;
  } else if (upper == "FRACK") {
    timings.frack = value;
  } else if (upper == "RETRY") {
    timings.retry = value;
  } else {
    timings.check = value;
  }
  return true;
}

void KissLink::SendFrame(const Frame& frame) {
  const std::vector<std::uint8_t> bytes = EncodeKiss(0, KissCommand::kData, EncodeFrame(frame));
  transport_.Write(bytes);
}

void KissLink::SendParameter(KissCommand command, int value) {
  const std::uint8_t byte = static_cast<std::uint8_t>(value);
  transport_.Write(EncodeKiss(0, command, std::span(&byte, 1)));
}

}  // namespace toblix::ax25
