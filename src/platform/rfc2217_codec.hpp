// Telnet as the client of a serial-port server, with the COM-PORT option: the far port's
// line is set from the session's parameters, DTR and RTS are raised, and the server's modem
// state gives clear-to-send. A pure codec: it takes the bytes that came from the server in
// any split and gives the port's data and the answers owed to the server; it reads no socket.
// A server that refuses COM-PORT leaves a plain byte stream, still with IAC escaped; one that
// refuses binary transmission sends Telnet text, where the NUL after a CR is padding.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "base/serial_device.hpp"

namespace toblix::platform {

class Rfc2217Codec {
 public:
  enum class ComPort : std::uint8_t { kAsked, kAgreed, kRefused };

  explicit Rfc2217Codec(const tnc::LineParameters& line) : line_(line) {}

  // What the client says first: it offers COM-PORT and asks for binary transmission and no
  // go-ahead in both directions.
  std::string Greeting();
  // Takes bytes from the server. Port data is appended to data, and what the client must
  // say in answer (negotiation replies, and the line settings once COM-PORT is agreed) to
  // replies, to be sent before any further data.
  void Feed(std::span<const std::uint8_t> bytes, std::string& data, std::string& replies);
  // Port data for the server: an IAC byte goes out doubled.
  static void Escape(std::uint8_t b, std::string& out);
  static void Escape(std::span<const std::uint8_t> bytes, std::string& out);
  // The bytes Escape makes of b.
  static std::size_t EscapedLength(std::uint8_t b);
  // DTR and RTS dropped, for a clean end; empty unless COM-PORT was agreed.
  std::string Farewell() const;

  ComPort ComPortState() const { return comPort_; }
  // False only while the server reports clear-to-send low after having reported it high.
  // A far port whose clear-to-send never rose is taken to have no modem lines (a pseudo-
  // terminal, a three-wire cable), as a local device without them is always clear to send.
  bool ClearToSend() const { return !clearToSendSeen_ || clearToSend_; }

 private:
  enum class State : std::uint8_t { kData, kCommand, kOption, kSub, kSubCommand };

  void FeedByte(std::uint8_t b, std::string& data, std::string& replies);
  void PutData(std::uint8_t b, std::string& data);
  void KeepSubByte(std::uint8_t b);
  void Negotiate(std::uint8_t verb, std::uint8_t option, std::string& replies);
  void PeerAsksUs(bool enable, std::uint8_t option, std::string& replies);
  void PeerOffers(bool enable, std::uint8_t option, std::string& replies);
  void EndSubnegotiation();
  void AppendLineSettings(std::string& out) const;

  tnc::LineParameters line_;
  State state_ = State::kData;
  std::uint8_t verb_ = 0;
  std::string sub_;
  bool subOverflow_ = false;
  // Per option: enabled on our side, on the server's side, and our own requests not yet
  // answered (so that the answer is not answered again).
  std::array<bool, 256> ours_{};
  std::array<bool, 256> theirs_{};
  std::array<bool, 256> askedOurs_{};
  std::array<bool, 256> askedTheirs_{};
  ComPort comPort_ = ComPort::kAsked;
  bool clearToSend_ = true;
  bool clearToSendSeen_ = false;
  // Once the server has said it will not send in binary, its CR NUL is a bare CR.
  bool serverSendsText_ = false;
  bool afterCr_ = false;  // the last data byte was a CR
};

}  // namespace toblix::platform
