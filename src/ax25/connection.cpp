// The connected-mode procedures of AX.25 v2.0 for one link. N(S), N(R), V(S), V(A) and V(R)
// count modulo 8; queue_[i] holds the I frame numbered V(A) + i.
#include "ax25/connection.hpp"

#include <algorithm>
#include <string>
#include <utility>

namespace toblix::ax25 {

namespace {

constexpr Millis kMinT1 = 1000;
constexpr int kModulus = 8;

int Mod8(int n) {
  return ((n % kModulus) + kModulus) % kModulus;
}

std::vector<Digipeater> Unrepeated(std::span<const Callsign> via) {
  std::vector<Digipeater> path;
  for (const Callsign& call : via)
    path.push_back({call, false});
  return path;
}

// The way back along a path that a frame came by.
std::vector<Digipeater> Reversed(const std::vector<Digipeater>& via) {
  std::vector<Digipeater> path;
  for (auto it = via.rbegin(); it != via.rend(); ++it)
    path.push_back({it->call, false});
  return path;
}

bool IsSupervisory(FrameType type) {
  return type == FrameType::kRR || type == FrameType::kRNR || type == FrameType::kREJ;
}

}  // namespace

void Connection::Connect(const Callsign& to, std::span<const Callsign> via) {
  if (state_ != State::kDisconnected) return;
  peer_ = to;
  path_ = Unrepeated(via);
  queue_.clear();
  Reset();
  roundTrip_ = 0;
  reconnecting_ = false;
  state_ = State::kConnecting;
  sink_.SendFrame(ToPeer(FrameType::kSABM, true, true));
  StartT1();
}

void Connection::Disconnect() {
  switch (state_) {
    case State::kDisconnected:
      return;
    case State::kConnecting:
      // Our SABM may have got through: the far station is told, once.
      sink_.SendFrame(ToPeer(FrameType::kDISC, true, true));
      End("");
      return;
    case State::kConnected:
    case State::kRecovering:
      if (!queue_.empty() && !disconnectPending_) {
        disconnectPending_ = true;
        return;
      }
      SendDisc();
      return;
    case State::kDisconnecting:
      End("");
      return;
  }
}

void Connection::Send(std::span<const std::uint8_t> data) {
  if (state_ != State::kConnected && state_ != State::kRecovering) return;
  for (std::size_t at = 0; at < data.size(); at += kMaxInfo) {
    const auto piece = data.subspan(at, std::min(kMaxInfo, data.size() - at));
    queue_.push_back(Pending{{piece.begin(), piece.end()}});
  }
  Pump();
}

void Connection::Take(const Frame& frame) {
  switch (state_) {
    case State::kDisconnected:
      TakeWhileDisconnected(frame);
      break;
    case State::kConnecting:
      TakeWhileConnecting(frame);
      break;
    case State::kConnected:
    case State::kRecovering:
      TakeWhileConnected(frame);
      break;
    case State::kDisconnecting:
      TakeWhileDisconnecting(frame);
      break;
  }
}

void Connection::Flush() {
  Pump();
  if (ackOwed_ && (state_ == State::kConnected || state_ == State::kRecovering))
    SendSupervisory(FrameType::kRR, false, false);
}

std::optional<Millis> Connection::NextDeadline() const {
  if (t1_ && t3_) return std::min(*t1_, *t3_);
  return t1_ ? t1_ : t3_;
}

void Connection::Expire() {
  const Millis now = clock_.Now();
  if (t1_ && *t1_ <= now) {
    t1_.reset();
    T1Expired();
    return;
  }
  if (t3_ && *t3_ <= now) {
    t3_.reset();
    if (state_ != State::kConnected) return;
    state_ = State::kRecovering;
    retries_ = 0;
    Enquire();
  }
}

void Connection::T1Expired() {
  const bool exhausted = retries_ >= timings_.retry;
  switch (state_) {
    case State::kDisconnected:
      return;
    case State::kConnecting:
      if (exhausted) return End("retry count exceeded");
      ++retries_;
      sink_.SendFrame(ToPeer(FrameType::kSABM, true, true));
      StartT1();
      return;
    case State::kDisconnecting:
      if (exhausted) return End("");
      ++retries_;
      sink_.SendFrame(ToPeer(FrameType::kDISC, true, true));
      StartT1();
      return;
    case State::kConnected:
      state_ = State::kRecovering;
      retries_ = 1;
      Enquire();
      return;
    case State::kRecovering:
      if (exhausted) {
        sink_.SendFrame(ToPeer(FrameType::kDM, false, false));
        return End("retry count exceeded");
      }
      ++retries_;
      Enquire();
      return;
  }
}

void Connection::TakeWhileDisconnected(const Frame& frame) {
  switch (frame.type) {
    case FrameType::kSABM:
      Accept(frame);
      return;
    case FrameType::kSABME:
      // Version 2.2 asked for: refused as a frame this version does not know, so that the
      // caller falls back to SABM.
      {
        Frame reject = frame;
        reject.destination = frame.source;
        reject.source = mine_;
        reject.via = Reversed(frame.via);
        reject.command = false;
        reject.type = FrameType::kFRMR;
        reject.info = {static_cast<std::uint8_t>(0x6F | (frame.pollFinal ? 0x10 : 0)), 0x00, 0x01};
        sink_.SendFrame(reject);
      }
      return;
    case FrameType::kDISC:
      Reply(frame, FrameType::kDM, frame.pollFinal);
      return;
    case FrameType::kI:
      Reply(frame, FrameType::kDM, frame.pollFinal);
      return;
    default:
      if (frame.command && frame.pollFinal && IsSupervisory(frame.type))
        Reply(frame, FrameType::kDM, true);
      return;
  }
}

void Connection::TakeWhileConnecting(const Frame& frame) {
  if (frame.source != peer_) {
    if (frame.type == FrameType::kSABM || frame.type == FrameType::kSABME)
      Reply(frame, FrameType::kDM, frame.pollFinal);
    return;
  }
  switch (frame.type) {
    case FrameType::kUA: {
      if (retries_ == 0) SampleRoundTrip(clock_.Now() - t1Started_);
      Reset();
      state_ = State::kConnected;
      StartT3();
      const bool announce = !reconnecting_;
      reconnecting_ = false;
      Pump();
      if (announce && listener_) listener_->Connected(peer_);
      return;
    }
    case FrameType::kSABM:
      // Both ends called at once: either's answer makes the link.
      Reply(frame, FrameType::kUA, frame.pollFinal);
      Reset();
      state_ = State::kConnected;
      StartT3();
      if (listener_) listener_->Connected(peer_);
      return;
    case FrameType::kDM:
      return End(FormatCallsign(peer_) + " busy");
    case FrameType::kDISC:
      Reply(frame, FrameType::kDM, frame.pollFinal);
      return;
    default:
      return;
  }
}

void Connection::TakeWhileConnected(const Frame& frame) {
  if (frame.source != peer_) {
    // A second caller, or a station that thinks it still has a link with us.
    const bool asks = frame.type == FrameType::kSABM || frame.type == FrameType::kSABME ||
                      frame.type == FrameType::kI || (frame.command && frame.pollFinal);
    if (asks && frame.type != FrameType::kUI) Reply(frame, FrameType::kDM, frame.pollFinal);
    return;
  }
  switch (frame.type) {
    case FrameType::kI:
      return TakeInformation(frame);
    case FrameType::kRR:
    case FrameType::kRNR:
    case FrameType::kREJ:
      return TakeSupervisory(frame);
    case FrameType::kSABM:
      // The far end has reset the link: numbering starts again, and what it had not
      // acknowledged is sent again under the new numbers.
      Reply(frame, FrameType::kUA, frame.pollFinal);
      Reset();
      state_ = State::kConnected;
      StartT3();
      Pump();
      return;
    case FrameType::kDISC:
      Reply(frame, FrameType::kUA, frame.pollFinal);
      return End("");
    case FrameType::kDM:
      return End("");
    case FrameType::kFRMR:
      // The far end could not take one of our frames: the link is set up again, quietly.
      Reset();
      reconnecting_ = true;
      state_ = State::kConnecting;
      sink_.SendFrame(ToPeer(FrameType::kSABM, true, true));
      StartT1();
      return;
    default:
      return;
  }
}

void Connection::TakeWhileDisconnecting(const Frame& frame) {
  if (frame.source != peer_) {
    if (frame.type == FrameType::kSABM || frame.type == FrameType::kSABME)
      Reply(frame, FrameType::kDM, frame.pollFinal);
    return;
  }
  switch (frame.type) {
    case FrameType::kUA:
    case FrameType::kDM:
      return End("");
    case FrameType::kDISC:
      Reply(frame, FrameType::kUA, frame.pollFinal);
      return End("");
    case FrameType::kSABM:
    case FrameType::kI:
      Reply(frame, FrameType::kDM, frame.pollFinal);
      return;
    default:
      if (frame.command && frame.pollFinal) Reply(frame, FrameType::kDM, true);
      return;
  }
}

void Connection::TakeInformation(const Frame& frame) {
  if (!frame.command || !ValidNr(frame.nr)) return;
  Acknowledge(frame.nr);
  if (frame.ns != vr_) {
    // A gap: one REJ asks for everything from V(R) again, and the later frames of the same
    // burst are dropped quietly unless they poll. A frame no further on than the last one
    // seen begins the far end's next round of sending, whose first frame was lost again: it
    // is asked for again at once rather than after the far end's timer.
    const int ahead = Mod8(frame.ns - vr_);
    const bool newRound = !rejectSent_ || ahead <= Mod8(lastOutOfOrder_ - vr_);
    lastOutOfOrder_ = frame.ns;
    if (newRound) {
      rejectSent_ = true;
      SendSupervisory(FrameType::kREJ, false, frame.pollFinal);
    } else if (frame.pollFinal) {
      SendSupervisory(FrameType::kRR, false, true);
    }
    return Pump();
  }
  vr_ = Mod8(vr_ + 1);
  rejectSent_ = false;
  if (frame.pollFinal)
    SendSupervisory(FrameType::kRR, false, true);
  else
    ackOwed_ = true;
  Pump();
  if (listener_) listener_->Received(frame.info);
}

void Connection::TakeSupervisory(const Frame& frame) {
  peerBusy_ = frame.type == FrameType::kRNR;
  if (!ValidNr(frame.nr)) return;
  const bool final = !frame.command && frame.pollFinal;
  Acknowledge(frame.nr);
  if (state_ == State::kRecovering) {
    if (final) {
      // The answer to our poll: everything after its N(R) goes again.
      StopT1();
      retries_ = 0;
      vs_ = va_;
      state_ = State::kConnected;
      if (queue_.empty()) StartT3();
    }
  } else if (frame.type == FrameType::kREJ) {
    vs_ = va_;
  }
  if (frame.command && frame.pollFinal) SendSupervisory(FrameType::kRR, false, true);
  Pump();
  // A busy far station is asked again when T1 runs out.
  if (peerBusy_ && !queue_.empty() && !t1_) StartT1();
}

void Connection::Accept(const Frame& sabm) {
  peer_ = sabm.source;
  path_ = Reversed(sabm.via);
  queue_.clear();
  Reset();
  roundTrip_ = 0;
  reconnecting_ = false;
  state_ = State::kConnected;
  Reply(sabm, FrameType::kUA, sabm.pollFinal);
  StartT3();
  if (listener_) listener_->Connected(peer_);
}

bool Connection::ValidNr(int nr) const {
  return Mod8(nr - va_) <= Sent();
}

void Connection::Acknowledge(int nr) {
  const int count = Mod8(nr - va_);
  if (count == 0) return;
  const Pending newest = queue_[static_cast<std::size_t>(count - 1)];
  queue_.erase(queue_.begin(), queue_.begin() + count);
  va_ = nr;
  if (!newest.resent) SampleRoundTrip(clock_.Now() - newest.sentAt);
  if (state_ != State::kConnected) return;
  if (Sent() == 0) {
    StopT1();
    StartT3();
  } else {
    StartT1();
  }
}

void Connection::Pump() {
  if (state_ == State::kConnected && !peerBusy_) {
    while (Sent() < timings_.maxFrame && static_cast<std::size_t>(Sent()) < queue_.size()) {
      Pending& pending = queue_[static_cast<std::size_t>(Sent())];
      pending.resent = pending.sent;
      pending.sent = true;
      pending.sentAt = clock_.Now();
      Frame frame = ToPeer(FrameType::kI, true, false);
      frame.ns = vs_;
      frame.nr = vr_;
      frame.info = pending.data;
      sink_.SendFrame(frame);
      vs_ = Mod8(vs_ + 1);
      ackOwed_ = false;
      if (!t1_) StartT1();
      t3_.reset();
    }
  }
  if (disconnectPending_ && queue_.empty() &&
      (state_ == State::kConnected || state_ == State::kRecovering))
    SendDisc();
}

void Connection::SendDisc() {
  disconnectPending_ = false;
  state_ = State::kDisconnecting;
  retries_ = 0;
  t3_.reset();
  sink_.SendFrame(ToPeer(FrameType::kDISC, true, true));
  StartT1();
}

Frame Connection::ToPeer(FrameType type, bool command, bool pollFinal) const {
  Frame frame;
  frame.destination = peer_;
  frame.source = mine_;
  frame.via = path_;
  frame.command = command;
  frame.type = type;
  frame.pollFinal = pollFinal;
  return frame;
}

void Connection::Reply(const Frame& to, FrameType type, bool pollFinal) {
  Frame frame;
  frame.destination = to.source;
  frame.source = mine_;
  frame.via = Reversed(to.via);
  frame.command = false;
  frame.type = type;
  frame.pollFinal = pollFinal;
  sink_.SendFrame(frame);
}

void Connection::SendSupervisory(FrameType type, bool command, bool pollFinal) {
  Frame frame = ToPeer(type, command, pollFinal);
  frame.nr = vr_;
  sink_.SendFrame(frame);
  ackOwed_ = false;
}

void Connection::Enquire() {
  SendSupervisory(FrameType::kRR, true, true);
  StartT1();
}

void Connection::StartT1() {
  t1Started_ = clock_.Now();
  t1_ = t1Started_ + T1Duration();
}

void Connection::StartT3() {
  if (timings_.check > 0)
    t3_ = clock_.Now() + static_cast<Millis>(timings_.check) * 10000;
  else
    t3_.reset();
}

// FRACK for each hop there and back until a round trip is measured; then twice the smoothed
// round trip, which follows what the TNC's queue and the channel really take, within bounds.
Millis Connection::T1Duration() const {
  const Millis frack =
      static_cast<Millis>(timings_.frack) * 1000 * (2 * static_cast<int>(path_.size()) + 1);
  if (roundTrip_ == 0) return frack;
  return std::clamp(2 * roundTrip_, kMinT1, std::max(kMinT1, 4 * frack));
}

void Connection::SampleRoundTrip(Millis sample) {
  roundTrip_ = roundTrip_ == 0 ? std::max<Millis>(sample, 1) : (7 * roundTrip_ + sample) / 8;
}

void Connection::Reset() {
  vs_ = va_ = vr_ = 0;
  retries_ = 0;
  peerBusy_ = false;
  rejectSent_ = false;
  ackOwed_ = false;
  for (Pending& pending : queue_)
    pending.sent = false;
  StopT1();
  t3_.reset();
}

void Connection::End(std::string_view reason) {
  const std::string words(reason);
  state_ = State::kDisconnected;
  queue_.clear();
  disconnectPending_ = false;
  reconnecting_ = false;
  StopT1();
  t3_.reset();
  if (listener_) listener_->Disconnected(words);
}

}  // namespace toblix::ax25
