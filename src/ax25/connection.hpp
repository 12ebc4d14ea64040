// One AX.25 v2.0 connection (modulo 8) as a pure state machine: it is handed the frames
// addressed to our call, sends frames through a FrameSink, and keeps its timers as deadlines on
// the clock for its owner to wait on; it has no thread and reads no device. Frames given to
// Send stay queued until the far station acknowledges them, so none is lost to a retry.
// The owner makes every call; the listener hears back from inside them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "ax25/frame.hpp"
#include "ax25/packet_link.hpp"
#include "base/time_source.hpp"

namespace toblix::ax25 {

class FrameSink {
 public:
  virtual ~FrameSink() = default;
  virtual void SendFrame(const Frame& frame) = 0;
};

// The link parameters the operator sets at cmd:, with the usual TNC defaults.
struct LinkTimings {
  int maxFrame = 4;  // MAXFRAME: I frames outstanding, 1 to 7
  int frack = 3;     // FRACK: seconds before a first retry, per hop there and back
  int retry = 10;    // RETRY: retries before the link is given up, 1 to 15
  int check = 30;    // CHECK: idle time before the far station is polled, in 10 s; 0 = never
};

class Connection {
 public:
  enum class State { kDisconnected, kConnecting, kConnected, kRecovering, kDisconnecting };

  Connection(TimeSource& clock, FrameSink& sink) : clock_(clock), sink_(sink) {}

  void SetListener(LinkListener* listener) { listener_ = listener; }
  void SetMyCall(const Callsign& mine) { mine_ = mine; }
  LinkTimings& Timings() { return timings_; }

  void Connect(const Callsign& to, std::span<const Callsign> via);
  // An orderly end once what was sent is acknowledged; asked again, at once.
  void Disconnect();
  void Send(std::span<const std::uint8_t> data);
  std::size_t Outstanding() const { return queue_.size(); }
  State CurrentState() const { return state_; }

  // A frame addressed to our call that has passed every digipeater on its way.
  void Take(const Frame& frame);
  // The end of a batch of frames from the TNC: the acknowledgement owed goes out now, once for
  // all of them.
  void Flush();

  std::optional<Millis> NextDeadline() const;
  // Runs the timers that are due at the clock's time.
  void Expire();

 private:
  void TakeWhileDisconnected(const Frame& frame);
  void TakeWhileConnecting(const Frame& frame);
  void TakeWhileConnected(const Frame& frame);
  void TakeWhileDisconnecting(const Frame& frame);
  void TakeInformation(const Frame& frame);
  void TakeSupervisory(const Frame& frame);
  void Accept(const Frame& sabm);
  bool ValidNr(int nr) const;
  void Acknowledge(int nr);
  void Pump();
  void SendDisc();

  Frame ToPeer(FrameType type, bool command, bool pollFinal) const;
  void Reply(const Frame& to, FrameType type, bool pollFinal);
  void SendSupervisory(FrameType type, bool command, bool pollFinal);
  void Enquire();
  void StartT1();
  void StopT1() { t1_.reset(); }
  void StartT3();
  Millis T1Duration() const;
  void SampleRoundTrip(Millis sample);
  void T1Expired();
  void Reset();
  void End(std::string_view reason);
  int Sent() const { return (vs_ - va_ + 8) % 8; }

  TimeSource& clock_;
  FrameSink& sink_;
  LinkListener* listener_ = nullptr;
  Callsign mine_;
  LinkTimings timings_;

  State state_ = State::kDisconnected;
  Callsign peer_;
  std::vector<Digipeater> path_;  // our way to the peer, none yet repeated
  int vs_ = 0;                    // V(S): the next I frame's N(S)
  int va_ = 0;                    // V(A): the oldest N(S) not acknowledged
  int vr_ = 0;                    // V(R): the N(S) we expect next
  int retries_ = 0;               // RC
  bool peerBusy_ = false;         // the peer sent RNR
  bool rejectSent_ = false;       // a REJ is outstanding: one per round of the far end's
  int lastOutOfOrder_ = 0;        // the N(S) of the last frame past the gap
  bool ackOwed_ = false;
  bool disconnectPending_ = false;
  bool reconnecting_ = false;  // a re-established link is not announced again
  // One I frame's data, from V(A) on: the ones sent first, then the ones still to go.
  struct Pending {
    std::vector<std::uint8_t> data;
    bool sent = false;
    bool resent = false;  // a resent frame's acknowledgement says nothing of the round trip
    Millis sentAt = 0;
  };
  std::deque<Pending> queue_;
  std::optional<Millis> t1_;  // T1, the acknowledgement timer
  std::optional<Millis> t3_;  // T3, the idle link check
  Millis t1Started_ = 0;
  Millis roundTrip_ = 0;  // smoothed; 0 until one is measured
};

}  // namespace toblix::ax25
