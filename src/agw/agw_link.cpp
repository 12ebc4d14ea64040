// The AGW frames this link speaks: 'R' version, 'G' ports, 'X' / 'x' register and unregister
// a call, 'C' / 'v' connect (direct, via digipeaters), 'D' data, 'd' disconnect, 'Y'
// outstanding frames of the connection, 'M' / 'V' unproto, 'k' raw monitor (a toggle on the
// server), and the server's answers of the same letters, with 'K' for a frame heard raw.
#include "agw/agw_link.hpp"

#include <algorithm>
#include <string_view>

#include "agw/raw_frame.hpp"

namespace toblix::agw {
namespace {

constexpr std::uint8_t kPidNoLayer3 = 0xF0;

std::uint32_t Little32(const std::vector<std::uint8_t>& d, std::size_t at) {
  if (d.size() < at + 4) return 0;
  return static_cast<std::uint32_t>(d[at]) | static_cast<std::uint32_t>(d[at + 1]) << 8 |
         static_cast<std::uint32_t>(d[at + 2]) << 16 | static_cast<std::uint32_t>(d[at + 3]) << 24;
}

bool Contains(const std::vector<std::uint8_t>& data, std::string_view word) {
  return std::search(data.begin(), data.end(), word.begin(), word.end()) != data.end();
}

// A digipeater list as the 'v' and 'V' frames carry it: a count, then ten bytes per call.
std::vector<std::uint8_t> ViaField(std::span<const ax25::Callsign> via) {
  std::vector<std::uint8_t> field{static_cast<std::uint8_t>(via.size())};
  for (const ax25::Callsign& call : via) {
    std::string text = ax25::FormatCallsign(call);
    text.resize(10, '\0');
    field.insert(field.end(), text.begin(), text.end());
  }
  return field;
}

}  // namespace

void AgwLink::Start(const ax25::Callsign& mine) {
  mine_ = ax25::FormatCallsign(mine);
  Put('R');
  Put('G');
  Put('X');
}

AgwLink::Greeting AgwLink::State() const {
  if (reader_.Broken()) return Greeting::kNotAgw;
  if (registered_ == false) return Greeting::kRefused;
  return versionKnown_ && registered_ == true ? Greeting::kReady : Greeting::kWaiting;
}

void AgwLink::Feed(std::span<const std::uint8_t> bytes) {
  reader_.Feed(bytes);
  while (std::optional<AgwFrame> frame = reader_.Take())
    Handle(*frame);
}

void AgwLink::Handle(const AgwFrame& frame) {
  switch (frame.kind) {
    case 'R':
      versionKnown_ = true;
      version_ =
          std::to_string(Little32(frame.data, 0)) + "." + std::to_string(Little32(frame.data, 4));
      break;
    case 'X':
      registered_ = !frame.data.empty() && frame.data[0] == 1;
      break;
    case 'C':
      HandleConnected(frame);
      break;
    case 'd':
      HandleDisconnected(frame);
      break;
    case 'D':
      if (peer_ && frame.from == *peer_ && listener_) listener_->Received(frame.data);
      break;
    case 'Y':
      HandleOutstanding(frame);
      break;
    case 'K':
      if (!monitor_ || listener_ == nullptr) break;
      if (const std::optional<ax25::HeardFrame> heard = DecodeRawFrame(frame.data))
        listener_->Heard(*heard);
      break;
    default:
      break;
  }
}

// The server names the far station in whichever call field is not ours.
void AgwLink::HandleConnected(const AgwFrame& frame) {
  const std::string& other = frame.from == mine_ ? frame.to : frame.from;
  if (peer_) {
    // One connection at a time: a second caller is sent away.
    if (other != *peer_) Put('d', other);
    return;
  }
  peer_ = other;
  calling_.reset();
  sent_ = reported_ = sentAtAsk_ = 0;
  asking_ = false;
  const std::optional<ax25::Callsign> call = ax25::ParseCallsign(other);
  if (listener_) listener_->Connected(call.value_or(ax25::Callsign{other, 0}));
}

void AgwLink::HandleDisconnected(const AgwFrame& frame) {
  const std::string& other = frame.from == mine_ ? frame.to : frame.from;
  const bool ours = (peer_ && other == *peer_) || (calling_ && other == *calling_);
  if (!ours) return;
  peer_.reset();
  calling_.reset();
  sent_ = reported_ = sentAtAsk_ = 0;
  asking_ = false;
  std::string reason;
  if (Contains(frame.data, "RETRYOUT")) reason = "retry count exceeded";
  if (listener_) listener_->Disconnected(reason);
}

void AgwLink::HandleOutstanding(const AgwFrame& frame) {
  if (!asking_) return;
  asking_ = false;
  reported_ = Little32(frame.data, 0);
  sent_ -= sentAtAsk_;
  sentAtAsk_ = 0;
  pollDue_ = Outstanding() > 0;
}

void AgwLink::Poll(tnc::Millis now) {
  if (!pollDue_ || asking_ || !peer_ || now - lastAsk_ < kPollMs) return;
  lastAsk_ = now;
  AskOutstanding();
}

std::optional<tnc::Millis> AgwLink::NextPoll() const {
  if (!pollDue_ || asking_ || !peer_) return std::nullopt;
  return lastAsk_ + kPollMs;
}

void AgwLink::AskOutstanding() {
  asking_ = true;
  pollDue_ = false;
  sentAtAsk_ = sent_;
  Put('Y', *peer_);
}

void AgwLink::SetMyCall(const ax25::Callsign& mine) {
  const std::string call = ax25::FormatCallsign(mine);
  if (call == mine_) return;
  if (!mine_.empty() && registered_ == true) Put('x');
  mine_ = call;
  registered_.reset();
  Put('X');
}

void AgwLink::Connect(const ax25::Callsign& to, std::span<const ax25::Callsign> via) {
  if (peer_) return;
  calling_ = ax25::FormatCallsign(to);
  if (via.empty()) {
    Put('C', *calling_);
  } else {
    Put('v', *calling_, ViaField(via), kPidNoLayer3);
  }
}

void AgwLink::Disconnect() {
  if (peer_) {
    Put('d', *peer_);
  } else if (calling_) {
    Put('d', *calling_);
  }
}

void AgwLink::Send(std::span<const std::uint8_t> data) {
  if (!peer_ || data.empty()) return;
  Put('D', *peer_, {data.begin(), data.end()}, kPidNoLayer3);
  ++sent_;
  if (!asking_) AskOutstanding();
}

std::size_t AgwLink::Outstanding() const {
  // While an answer is awaited, the frames sent before the question still count: the
  // answer may not have seen them go.
  return reported_ + sent_;
}

void AgwLink::SendUnproto(const ax25::Callsign& to, std::span<const ax25::Callsign> via,
                          std::span<const std::uint8_t> info) {
  const std::string dest = ax25::FormatCallsign(to);
  if (via.empty()) {
    Put('M', dest, {info.begin(), info.end()}, kPidNoLayer3);
    return;
  }
  std::vector<std::uint8_t> data = ViaField(via);
  data.insert(data.end(), info.begin(), info.end());
  Put('V', dest, std::move(data), kPidNoLayer3);
}

void AgwLink::SetMonitor(bool on) {
  if (on == monitor_) return;
  monitor_ = on;
  Put('k');
}

void AgwLink::Put(char kind, std::string to, std::vector<std::uint8_t> data, std::uint8_t pid) {
  AgwFrame frame;
  frame.kind = kind;
  frame.pid = pid;
  frame.from = mine_;
  frame.to = std::move(to);
  frame.data = std::move(data);
  AppendAgwFrame(frame, out_);
}

}  // namespace toblix::agw
