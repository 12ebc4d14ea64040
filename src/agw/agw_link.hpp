// The AX.25 link over a software modem's AGW port: the modem runs the connected mode, and
// this side speaks the AGW frames for it. Pure: the owner feeds it what the server sent,
// sends what collects in Output(), and calls Poll on its clock so that the count of frames
// the modem still holds ('Y') stays fresh while any are outstanding. One connection at a time,
// on the modem's first radio port.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "agw/agw_frame.hpp"
#include "ax25/packet_link.hpp"
#include "tnc/clock.hpp"

namespace toblix::agw {

class AgwLink : public ax25::PacketLink {
 public:
  enum class Greeting : std::uint8_t { kWaiting, kReady, kRefused, kNotAgw };

  // Asks the server's version and ports and registers mine: Greeting() says when it answered.
  void Start(const ax25::Callsign& mine);
  void Feed(std::span<const std::uint8_t> bytes);
  Greeting State() const;
  // The server's version as it gave it ("1.6"), once it has.
  const std::string& Version() const { return version_; }
  // Asks for the outstanding count again when it is due; NextPoll is when that will be.
  void Poll(tnc::Millis now);
  std::optional<tnc::Millis> NextPoll() const;
  // Bytes for the server, in order; the owner sends them and erases what went.
  std::vector<std::uint8_t>& Output() { return out_; }
  bool IsConnected() const { return peer_.has_value(); }

  void SetListener(ax25::LinkListener* listener) override { listener_ = listener; }
  void SetMyCall(const ax25::Callsign& mine) override;
  void Connect(const ax25::Callsign& to, std::span<const ax25::Callsign> via) override;
  void Disconnect() override;
  void Send(std::span<const std::uint8_t> data) override;
  std::size_t Outstanding() const override;
  void SendUnproto(const ax25::Callsign& to, std::span<const ax25::Callsign> via,
                   std::span<const std::uint8_t> info) override;
  void SetMonitor(bool on) override;

  // How often the outstanding count is asked while frames are outstanding.
  static constexpr tnc::Millis kPollMs = 50;

 private:
  void Handle(const AgwFrame& frame);
  void HandleConnected(const AgwFrame& frame);
  void HandleDisconnected(const AgwFrame& frame);
  void HandleOutstanding(const AgwFrame& frame);
  void Put(char kind, std::string to = {}, std::vector<std::uint8_t> data = {},
           std::uint8_t pid = 0);
  void AskOutstanding();

  ax25::LinkListener* listener_ = nullptr;
  AgwFrameReader reader_;
  std::vector<std::uint8_t> out_;
  std::string mine_;
  std::optional<std::string> peer_;     // the connected station
  std::optional<std::string> calling_;  // a connect asked for and not yet answered
  bool versionKnown_ = false;
  std::string version_;
  std::optional<bool> registered_;
  bool monitor_ = false;
  // Frames handed to the modem, the count the modem last reported, and how many had been
  // handed over when it was asked: the frames sent since then are outstanding too.
  std::size_t sent_ = 0;
  std::size_t reported_ = 0;
  std::size_t sentAtAsk_ = 0;
  bool asking_ = false;
  tnc::Millis lastAsk_ = 0;
  bool pollDue_ = false;
};

}  // namespace toblix::agw
