// The Telnet COM-PORT client codec: byte transparency, the line settings it sends once the
// server agrees, a server that refuses, negotiation answers that cannot loop, and a stream
// split at every point giving what it gives whole.
#include "platform/rfc2217_codec.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace toblix::platform {
namespace {

using Codec = Rfc2217Codec;

const tnc::LineParameters kLine{9600, tnc::Parity::kNone, 8, 1};

std::string B(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes)
    s += static_cast<char>(b);
  return s;
}

std::span<const std::uint8_t> Span(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

struct Fed {
  std::string data;
  std::string replies;
};

Fed Feed(Codec& codec, const std::string& bytes) {
  Fed fed;
  codec.Feed(Span(bytes), fed.data, fed.replies);
  return fed;
}

std::string AllByteValues() {
  std::string s;
  for (int b = 0; b < 256; ++b)
    s += static_cast<char>(b);
  return s;
}

// IAC SB COM-PORT command value... IAC SE
std::string ComPortCommand(int command, std::initializer_list<int> value) {
  std::string s = B({255, 250, 44, command});
  s += B(value);
  return s + B({255, 240});
}

const std::string kDoComPort = B({255, 253, 44});

TEST(Rfc2217Codec, EveryByteValuePassesBothWaysWithIacDoubled) {
  const std::string all = AllByteValues();
  std::string escaped;
  for (char c : all)
    Codec::Escape(static_cast<std::uint8_t>(c), escaped);
  EXPECT_EQ(escaped, all + B({255}));  // 255 is the last value, so its double closes the run
  EXPECT_EQ(escaped.size(), 257u);

  Codec codec(kLine);
  const Fed fed = Feed(codec, escaped);
  EXPECT_EQ(fed.data, all);
  EXPECT_EQ(fed.replies, "");
}

TEST(Rfc2217Codec, GreetingOffersComPortAndAsksForBinaryBothWays) {
  Codec codec(kLine);
  EXPECT_EQ(codec.Greeting(),
            B({255, 251, 44, 255, 251, 0, 255, 251, 3, 255, 253, 0, 255, 253, 3}));
  EXPECT_EQ(codec.ComPortState(), Codec::ComPort::kAsked);
}

// Once the server agrees, the client sets the far port from the configuration, with no flow
// control, DTR and RTS up, and asks to be told of clear-to-send.
TEST(Rfc2217Codec, AgreementSendsTheLineSettings) {
  struct Case {
    tnc::LineParameters line;
    std::string baud;
    int dataBits, parity, stopBits;
  };
  const std::vector<Case> cases = {
      {{9600, tnc::Parity::kNone, 8, 1}, B({0, 0, 0x25, 0x80}), 8, 1, 1},
      {{1200, tnc::Parity::kEven, 7, 2}, B({0, 0, 0x04, 0xB0}), 7, 3, 2},
      {{300, tnc::Parity::kOdd, 7, 1}, B({0, 0, 0x01, 0x2C}), 7, 2, 1},
      {{110, tnc::Parity::kNone, 8, 2}, B({0, 0, 0, 110}), 8, 1, 2},
  };
  for (const Case& c : cases) {
    Codec codec(c.line);
    codec.Greeting();
    const Fed fed = Feed(codec, kDoComPort);
    std::string expected = B({255, 250, 44, 1}) + c.baud + B({255, 240});
    expected += ComPortCommand(2, {c.dataBits});
    expected += ComPortCommand(3, {c.parity});
    expected += ComPortCommand(4, {c.stopBits});
    expected += ComPortCommand(5, {1});
    expected += ComPortCommand(5, {8});
    expected += ComPortCommand(5, {11});
    expected += ComPortCommand(11, {0x10});
    EXPECT_EQ(fed.replies, expected) << c.line.baud;
    EXPECT_EQ(codec.ComPortState(), Codec::ComPort::kAgreed);
    EXPECT_EQ(codec.Farewell(), ComPortCommand(5, {9}) + ComPortCommand(5, {12}));
  }
}

TEST(Rfc2217Codec, AServerThatRefusesComPortLeavesAPlainStream) {
  Codec codec(kLine);
  codec.Greeting();
  const Fed fed = Feed(codec, B({255, 254, 44}) + "cmd:" + B({255, 255, 0}));
  EXPECT_EQ(codec.ComPortState(), Codec::ComPort::kRefused);
  EXPECT_EQ(fed.replies, "");
  EXPECT_EQ(fed.data, "cmd:" + B({255, 0}));
  EXPECT_TRUE(codec.ClearToSend());
  EXPECT_EQ(codec.Farewell(), "");
  // A modem state it was never asked for changes nothing.
  Feed(codec, ComPortCommand(107, {0x00}));
  EXPECT_TRUE(codec.ClearToSend());
}

TEST(Rfc2217Codec, ModemStateGivesClearToSend) {
  Codec codec(kLine);
  codec.Greeting();
  Feed(codec, kDoComPort);
  EXPECT_TRUE(codec.ClearToSend());
  // A port that never raised clear-to-send has no modem lines to go by.
  Feed(codec, ComPortCommand(107, {0xA0}));  // carrier and DSR, no CTS
  EXPECT_TRUE(codec.ClearToSend());
  Feed(codec, ComPortCommand(107, {0x31}));
  EXPECT_TRUE(codec.ClearToSend());
  Feed(codec, ComPortCommand(107, {0xA1}));
  EXPECT_FALSE(codec.ClearToSend());
  Feed(codec, ComPortCommand(107, {0x10}));
  EXPECT_TRUE(codec.ClearToSend());
  Feed(codec, ComPortCommand(107, {0x00}));
  EXPECT_FALSE(codec.ClearToSend());
  // Confirmations, unknown commands and an overlong subnegotiation are read and ignored.
  const Fed fed =
      Feed(codec, ComPortCommand(101, {0, 0, 0x25, 0x80}) + ComPortCommand(199, {0}) +
                      B({255, 250, 44, 107}) + std::string(40, '\0') + B({255, 240}) + "ok");
  EXPECT_FALSE(codec.ClearToSend());
  EXPECT_EQ(fed.data, "ok");
  EXPECT_EQ(fed.replies, "");
}

// A server that will not send in binary sends Telnet text: the NUL after its CR is padding,
// wherever the read ends. In binary, and once text mode is left, CR NUL is data.
TEST(Rfc2217Codec, TheNulAfterACrGoesOnlyWhileTheServerSendsText) {
  struct Case {
    const char* what;
    std::string server;
    std::string data;
  };
  const std::string text = "a\r" + B({0}) + "b\r\nc" + B({0}) + "\r";
  const std::vector<Case> cases = {
      {"binary agreed", B({255, 251, 0}) + text + B({0}), text + B({0})},
      {"binary refused", B({255, 252, 0}) + text + B({0}), "a\rb\r\nc" + B({0}) + "\r"},
      {"a doubled IAC is no CR", B({255, 252, 0, 255, 255, 0}), B({255, 0})},
      {"binary withdrawn", B({255, 251, 0, 13, 0, 255, 252, 0, 13, 0}), B({13, 0, 13})},
      {"binary offered again", B({255, 252, 0, 13, 0, 255, 251, 0, 13, 0}), B({13, 13, 0})},
  };
  for (const Case& c : cases) {
    for (std::size_t cut = 0; cut <= c.server.size(); ++cut) {
      Codec codec(kLine);
      codec.Greeting();
      std::string data = Feed(codec, c.server.substr(0, cut)).data;
      data += Feed(codec, c.server.substr(cut)).data;
      EXPECT_EQ(data, c.data) << c.what << ", cut at " << cut;
    }
  }
  // The client's own CR goes bare whatever the server does: the port gets what was typed.
  std::string escaped;
  Codec::Escape('\r', escaped);
  EXPECT_EQ(escaped, "\r");
}

// Each row: what the server says after the greeting, and the client's whole answer.
TEST(Rfc2217Codec, NegotiationAnswersOnlyChangesOfState) {
  struct Case {
    const char* what;
    std::string server;
    std::string replies;
  };
  const std::vector<Case> cases = {
      {"answers to our requests are not answered", B({255, 253, 0, 255, 251, 0, 255, 251, 3}), ""},
      {"a repeated request is not answered again", B({255, 251, 0, 255, 251, 0}), ""},
      {"our own offer, once agreed, is not offered again", B({255, 253, 3, 255, 253, 3}), ""},
      {"echo and other server options are refused", B({255, 251, 1, 255, 251, 24}),
       B({255, 254, 1, 255, 254, 24})},
      {"options we do not have are refused", B({255, 253, 24, 255, 253, 31}),
       B({255, 252, 24, 255, 252, 31})},
      {"turning an agreed option off is confirmed once", B({255, 251, 0, 255, 252, 0, 255, 252, 0}),
       B({255, 254, 0})},
      {"a refusal of what we asked is not answered", B({255, 254, 0, 255, 252, 3}), ""},
      {"no-operation, go-ahead and a stray end mean nothing", B({255, 241, 255, 249, 255, 240}),
       ""},
  };
  for (const Case& c : cases) {
    Codec codec(kLine);
    codec.Greeting();
    const Fed fed = Feed(codec, c.server);
    EXPECT_EQ(fed.replies, c.replies) << c.what;
    EXPECT_EQ(fed.data, "") << c.what;
  }
}

TEST(Rfc2217Codec, ACommandInsideAnUnfinishedSubnegotiationIsReadAsOne) {
  Codec codec(kLine);
  codec.Greeting();
  const Fed fed = Feed(codec, B({255, 250, 44, 107, 255, 253, 44}) + "x");
  EXPECT_EQ(codec.ComPortState(), Codec::ComPort::kAgreed);
  EXPECT_EQ(fed.data, "x");
}

// A session's worth of server bytes, fed whole, byte by byte and split at every point,
// gives the same data, answers and state.
TEST(Rfc2217Codec, AnySplitAcrossReadsGivesTheSameResult) {
  const std::string stream = "hello" + B({255, 255, 255, 253, 44, 255, 251, 0}) + "\r\n" +
                             ComPortCommand(107, {0x00}) + B({255, 251, 1}) + "x" +
                             B({255, 255, 13, 0}) + ComPortCommand(101, {0, 0, 0x25, 0x80}) +
                             ComPortCommand(107, {0x10}) + ComPortCommand(107, {0x00}) + "end";
  Codec whole(kLine);
  whole.Greeting();
  const Fed expected = Feed(whole, stream);
  EXPECT_EQ(expected.data, "hello" + B({255}) + "\r\nx" + B({255, 13, 0}) + "end");
  EXPECT_FALSE(whole.ClearToSend());

  for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
    Codec codec(kLine);
    codec.Greeting();
    Fed fed = Feed(codec, stream.substr(0, cut));
    const Fed rest = Feed(codec, stream.substr(cut));
    fed.data += rest.data;
    fed.replies += rest.replies;
    EXPECT_EQ(fed.data, expected.data) << "cut at " << cut;
    EXPECT_EQ(fed.replies, expected.replies) << "cut at " << cut;
  }
  Codec single(kLine);
  single.Greeting();
  Fed fed;
  for (char c : stream) {
    const Fed one = Feed(single, std::string(1, c));
    fed.data += one.data;
    fed.replies += one.replies;
  }
  EXPECT_EQ(fed.data, expected.data);
  EXPECT_EQ(fed.replies, expected.replies);
}

}  // namespace
}  // namespace toblix::platform
