// The Telnet state machine runs byte by byte, so a command split across reads is picked up
// where the last read left it. Options are answered once per change of state (an answer
// to our own request is not answered again), so two agents cannot loop; every option but
// binary transmission, suppress-go-ahead and COM-PORT is refused.
//
// Only the server's side of text mode is undone (the NUL it puts after a bare CR). The client
// sends a CR bare even then: serial-port servers pass their client's bytes to the port
// unchanged whatever was agreed, so a NUL added here would reach the TNC.
#include "platform/rfc2217_codec.hpp"

#include <cstring>

namespace toblix::platform {
namespace {

constexpr std::uint8_t kIac = 255;
constexpr std::uint8_t kDont = 254;
constexpr std::uint8_t kDo = 253;
constexpr std::uint8_t kWont = 252;
constexpr std::uint8_t kWill = 251;
constexpr std::uint8_t kSb = 250;
constexpr std::uint8_t kSe = 240;
constexpr std::uint8_t kCr = 13;

constexpr std::uint8_t kBinary = 0;
constexpr std::uint8_t kSuppressGoAhead = 3;
constexpr std::uint8_t kComPort = 44;

// COM-PORT commands from the client; the server's answers and notices add 100.
constexpr std::uint8_t kSetBaudRate = 1;
constexpr std::uint8_t kSetDataSize = 2;
constexpr std::uint8_t kSetParity = 3;
constexpr std::uint8_t kSetStopSize = 4;
constexpr std::uint8_t kSetControl = 5;
constexpr std::uint8_t kSetModemStateMask = 11;
constexpr std::uint8_t kNotifyModemState = 7 + 100;

constexpr std::uint8_t kNoFlowControl = 1;
constexpr std::uint8_t kDtrOn = 8;
constexpr std::uint8_t kDtrOff = 9;
constexpr std::uint8_t kRtsOn = 11;
constexpr std::uint8_t kRtsOff = 12;
constexpr std::uint8_t kParityNone = 1;
constexpr std::uint8_t kParityOdd = 2;
constexpr std::uint8_t kParityEven = 3;
constexpr std::uint8_t kClearToSendBit = 0x10;

// No subnegotiation the client reads is longer; a longer one is read to its end and ignored.
constexpr std::size_t kLongestSubnegotiation = 16;

bool WeSupport(std::uint8_t option) {
  return option == kBinary || option == kSuppressGoAhead || option == kComPort;
}

bool WeAcceptFromServer(std::uint8_t option) {
  return option == kBinary || option == kSuppressGoAhead;
}

void AppendCommand(std::string& out, std::uint8_t verb, std::uint8_t option) {
  out += static_cast<char>(kIac);
  out += static_cast<char>(verb);
  out += static_cast<char>(option);
}

void AppendComPortCommand(std::string& out, std::uint8_t command,
                          std::initializer_list<std::uint8_t> value) {
  out += static_cast<char>(kIac);
  out += static_cast<char>(kSb);
  out += static_cast<char>(kComPort);
  out += static_cast<char>(command);
  for (std::uint8_t b : value)
    Rfc2217Codec::Escape(b, out);
  out += static_cast<char>(kIac);
  out += static_cast<char>(kSe);
}

std::uint8_t ParityCode(tnc::Parity parity) {
  switch (parity) {
    case tnc::Parity::kOdd:
      return kParityOdd;
    case tnc::Parity::kEven:
      return kParityEven;
    case tnc::Parity::kNone:
      break;
  }
  return kParityNone;
}

}  // namespace

std::string Rfc2217Codec::Greeting() {
  std::string out;
  for (std::uint8_t option : {kComPort, kBinary, kSuppressGoAhead}) {
    AppendCommand(out, kWill, option);
    askedOurs_[option] = true;
  }
  for (std::uint8_t option : {kBinary, kSuppressGoAhead}) {
    AppendCommand(out, kDo, option);
    askedTheirs_[option] = true;
  }
  return out;
}

void Rfc2217Codec::Escape(std::uint8_t b, std::string& out) {
  if (b == kIac) out += static_cast<char>(kIac);
  out += static_cast<char>(b);
}

// Runs without an IAC go out as they are.
void Rfc2217Codec::Escape(std::span<const std::uint8_t> bytes, std::string& out) {
  const auto* data = reinterpret_cast<const char*>(bytes.data());
  const std::size_t size = bytes.size();
  out.reserve(out.size() + size);
  std::size_t run = 0;
  while (run < size) {
    const void* found = std::memchr(data + run, kIac, size - run);
    const std::size_t end =
        found != nullptr ? static_cast<std::size_t>(static_cast<const char*>(found) - data) + 1
                         : size;
    out.append(data + run, end - run);
    if (found != nullptr) out += static_cast<char>(kIac);
    run = end;
  }
}

std::size_t Rfc2217Codec::EscapedLength(std::uint8_t b) {
  return b == kIac ? 2 : 1;
}

std::string Rfc2217Codec::Farewell() const {
  std::string out;
  if (comPort_ != ComPort::kAgreed) return out;
  AppendComPortCommand(out, kSetControl, {kDtrOff});
  AppendComPortCommand(out, kSetControl, {kRtsOff});
  return out;
}

void Rfc2217Codec::Feed(std::span<const std::uint8_t> bytes, std::string& data,
                        std::string& replies) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    if (state_ != State::kData || serverSendsText_) {
      FeedByte(bytes[at++], data, replies);
      continue;
    }
    // Port data runs up to the next IAC: taken whole, as nearly every byte is data.
    const void* iac = std::memchr(bytes.data() + at, kIac, bytes.size() - at);
    const std::size_t end =
        iac ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(iac) - bytes.data())
            : bytes.size();
    data.append(reinterpret_cast<const char*>(bytes.data() + at), end - at);
    if (end > at) afterCr_ = bytes[end - 1] == kCr;
    at = end;
    if (at < bytes.size()) {
      state_ = State::kCommand;
      ++at;
    }
  }
}

void Rfc2217Codec::FeedByte(std::uint8_t b, std::string& data, std::string& replies) {
  switch (state_) {
    case State::kData:
      if (b == kIac) {
        state_ = State::kCommand;
      } else {
        PutData(b, data);
      }
      return;
    case State::kCommand:
      state_ = State::kData;
      if (b == kIac) {
        PutData(kIac, data);
      } else if (b == kWill || b == kWont || b == kDo || b == kDont) {
        verb_ = b;
        state_ = State::kOption;
      } else if (b == kSb) {
        sub_.clear();
        subOverflow_ = false;
        state_ = State::kSub;
      }
      // Anything else (no-operation, go-ahead, a stray end of subnegotiation) means nothing
      // to a serial port.
      return;
    case State::kOption:
      state_ = State::kData;
      Negotiate(verb_, b, replies);
      return;
    case State::kSub:
      if (b == kIac) {
        state_ = State::kSubCommand;
      } else {
        KeepSubByte(b);
      }
      return;
    case State::kSubCommand:
      if (b == kIac) {
        state_ = State::kSub;
        KeepSubByte(b);
      } else if (b == kSe) {
        state_ = State::kData;
        EndSubnegotiation();
      } else {
        // A command inside an unfinished subnegotiation: the subnegotiation is dropped and
        // the command read as one.
        state_ = State::kCommand;
        FeedByte(b, data, replies);
      }
      return;
  }
}

void Rfc2217Codec::PutData(std::uint8_t b, std::string& data) {
  const bool padding = b == 0 && afterCr_ && serverSendsText_;
  afterCr_ = b == kCr;
  if (!padding) data += static_cast<char>(b);
}

void Rfc2217Codec::KeepSubByte(std::uint8_t b) {
  if (sub_.size() < kLongestSubnegotiation) {
    sub_ += static_cast<char>(b);
  } else {
    subOverflow_ = true;
  }
}

void Rfc2217Codec::Negotiate(std::uint8_t verb, std::uint8_t option, std::string& replies) {
  switch (verb) {
    case kDo:
      PeerAsksUs(true, option, replies);
      break;
    case kDont:
      PeerAsksUs(false, option, replies);
      break;
    case kWill:
      PeerOffers(true, option, replies);
      break;
    default:
      PeerOffers(false, option, replies);
      break;
  }
}

void Rfc2217Codec::PeerAsksUs(bool enable, std::uint8_t option, std::string& replies) {
  const bool answered = askedOurs_[option];
  askedOurs_[option] = false;
  if (!enable) {
    if (option == kComPort) {
      comPort_ = ComPort::kRefused;
      clearToSendSeen_ = false;
    }
    if (!ours_[option]) return;
    ours_[option] = false;
    AppendCommand(replies, kWont, option);
    return;
  }
  if (!WeSupport(option)) {
    AppendCommand(replies, kWont, option);
    return;
  }
  if (ours_[option]) return;
  ours_[option] = true;
  if (!answered) AppendCommand(replies, kWill, option);
  if (option == kComPort) {
    comPort_ = ComPort::kAgreed;
    AppendLineSettings(replies);
  }
}

void Rfc2217Codec::PeerOffers(bool enable, std::uint8_t option, std::string& replies) {
  const bool answered = askedTheirs_[option];
  askedTheirs_[option] = false;
  if (option == kBinary) serverSendsText_ = !enable;
  if (!enable) {
    if (!theirs_[option]) return;
    theirs_[option] = false;
    AppendCommand(replies, kDont, option);
    return;
  }
  if (!WeAcceptFromServer(option)) {
    AppendCommand(replies, kDont, option);
    return;
  }
  if (theirs_[option]) return;
  theirs_[option] = true;
  if (!answered) AppendCommand(replies, kDo, option);
}

// The one notice the client acts on is the modem state; the server's confirmations of the
// line settings need no answer.
void Rfc2217Codec::EndSubnegotiation() {
  if (subOverflow_ || comPort_ != ComPort::kAgreed || sub_.size() != 3) return;
  if (static_cast<std::uint8_t>(sub_[0]) != kComPort ||
      static_cast<std::uint8_t>(sub_[1]) != kNotifyModemState)
    return;
  clearToSend_ = (static_cast<std::uint8_t>(sub_[2]) & kClearToSendBit) != 0;
  clearToSendSeen_ = clearToSendSeen_ || clearToSend_;
}

void Rfc2217Codec::AppendLineSettings(std::string& out) const {
  const auto baud = static_cast<std::uint32_t>(line_.baud);
  AppendComPortCommand(
      out, kSetBaudRate,
      {static_cast<std::uint8_t>(baud >> 24), static_cast<std::uint8_t>(baud >> 16),
       static_cast<std::uint8_t>(baud >> 8), static_cast<std::uint8_t>(baud)});
  AppendComPortCommand(out, kSetDataSize, {static_cast<std::uint8_t>(line_.dataBits)});
  AppendComPortCommand(out, kSetParity, {ParityCode(line_.parity)});
  AppendComPortCommand(out, kSetStopSize, {static_cast<std::uint8_t>(line_.stopBits == 2 ? 2 : 1)});
  AppendComPortCommand(out, kSetControl, {kNoFlowControl});
  AppendComPortCommand(out, kSetControl, {kDtrOn});
  AppendComPortCommand(out, kSetControl, {kRtsOn});
  AppendComPortCommand(out, kSetModemStateMask, {kClearToSendBit});
}

}  // namespace toblix::platform
