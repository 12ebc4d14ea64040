// The AX.25 link over a KISS TNC: the TNC only keys the radio and checks the FCS, so the
// connected mode is ours (a Connection). Bytes from the TNC come in through Feed, bytes for it
// go out through a KissTransport; the link's timers are deadlines its owner waits for and then
// calls Expire. Frames that cannot be AX.25 are counted by fault and dropped.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "ax25/connection.hpp"
#include "ax25/frame.hpp"
#include "ax25/kiss_codec.hpp"
#include "ax25/packet_link.hpp"
#include "base/time_source.hpp"

namespace toblix::ax25 {

class KissTransport {
 public:
  virtual ~KissTransport() = default;
  virtual void Write(std::span<const std::uint8_t> bytes) = 0;
};

// The channel access parameters a KISS TNC is given, with the usual TNC defaults.
struct KissParameters {
  int txDelay = 30;   // TXDELAY, in 10 ms
  int persist = 63;   // PERSIST, p = (value + 1) / 256
  int slotTime = 10;  // SLOTTIME, in 10 ms
};

class KissLink final : public PacketLink, private FrameSink {
 public:
  KissLink(TimeSource& clock, KissTransport& transport);

  // Tells the TNC its channel parameters and half duplex; called at each open of the line.
  void Open();
  void Feed(std::span<const std::uint8_t> bytes);
  std::optional<Millis> NextDeadline() const { return connection_.NextDeadline(); }
  void Expire() { connection_.Expire(); }

  // Frames from the TNC dropped: not KISS (a broken escape, too long), or not AX.25 for the
  // fault given.
  std::size_t DroppedKiss() const { return decoder_.Dropped(); }
  std::size_t Dropped(FrameFault fault) const { return dropped_[static_cast<std::size_t>(fault)]; }
  Connection::State CurrentState() const { return connection_.CurrentState(); }

  void SetListener(LinkListener* listener) override;
  void SetMyCall(const Callsign& mine) override;
  void Connect(const Callsign& to, std::span<const Callsign> via) override;
  void Disconnect() override { connection_.Disconnect(); }
  void Send(std::span<const std::uint8_t> data) override { connection_.Send(data); }
  std::size_t Outstanding() const override { return connection_.Outstanding(); }
  void SendUnproto(const Callsign& to, std::span<const Callsign> via,
                   std::span<const std::uint8_t> info) override;
  void SetMonitor(bool on) override { monitor_ = on; }
  bool SetParameter(std::string_view name, int value) override;

 private:
  void SendFrame(const Frame& frame) override;
  void SendParameter(KissCommand command, int value);
  void TakeFrame(const KissFrame& kiss);
  void Monitor(const Frame& frame);

  KissTransport& transport_;
  Connection connection_;
  KissDecoder decoder_;
  KissParameters parameters_;
  LinkListener* listener_ = nullptr;
  Callsign mine_;
  bool monitor_ = false;
  std::array<std::size_t, 5> dropped_{};
  std::vector<KissFrame> incoming_;
};

}  // namespace toblix::ax25
