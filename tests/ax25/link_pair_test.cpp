// Two of our links talking over a channel that loses frames: every byte sent either way
// arrives in order, once. The channel takes a fixed air time per frame on a virtual clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ax25/kiss_link.hpp"
#include "support/virtual_clock.hpp"

namespace toblix::ax25 {
namespace {

class Station : public LinkListener, public KissTransport {
 public:
  Station(TimeSource& clock, const Callsign& call) : link(clock, *this) {
    link.SetListener(this);
    link.SetMyCall(call);
  }

  void Connected(const Callsign&) override { log.push_back("connected"); }
  void Disconnected(std::string_view reason) override {
    log.push_back("disconnected" + (reason.empty() ? "" : ": " + std::string(reason)));
  }
  void Received(std::span<const std::uint8_t> data) override {
    received.append(data.begin(), data.end());
  }
  void Heard(const HeardFrame&) override {}
  void Write(std::span<const std::uint8_t> bytes) override { decoder.Feed(bytes, onAir); }

  // Hands the link what it has room for, a packet at a time, as the TNC's sender does.
  void Offer() {
    if (log.empty() || log.back() != "connected") return;
    while (sentUpTo < toSend.size() && link.Outstanding() < 7) {
      const std::size_t n = std::min<std::size_t>(128, toSend.size() - sentUpTo);
      const auto* data = reinterpret_cast<const std::uint8_t*>(toSend.data() + sentUpTo);
      link.Send(std::span(data, n));
      sentUpTo += n;
    }
  }

  KissLink link;
  KissDecoder decoder;
  std::vector<KissFrame> onAir;
  std::vector<std::string> log;
  std::string received;
  std::string toSend;
  std::size_t sentUpTo = 0;
};

std::string Text(std::size_t size, char seed) {
  std::string text;
  for (std::size_t i = 0; i < size; ++i)
    text += static_cast<char>((seed + i * 7 + i / 251) & 0xFF);  // every byte value, FEND too
  return text;
}

class LinkPairTest : public ::testing::TestWithParam<int> {
 protected:
  // Delivers one frame from one station to the other, or loses it; false when none is on air.
  bool Carry(Station& from, Station& to, int& count) {
    if (from.onAir.empty()) return false;
    const KissFrame frame = from.onAir.front();
    from.onAir.erase(from.onAir.begin());
    clock.Advance(kAirTimeMs);
    const int loseEvery = GetParam();
    if (loseEvery == 0 || ++count % loseEvery != 0)
      to.link.Feed(EncodeKiss(0, KissCommand::kData, frame.payload));
    return true;
  }

  // Runs the channel and the timers until done holds with nothing on air, or a bound of time.
  template <typename Done>
  void Run(Millis bound, Done done) {
    const Millis end = clock.Now() + bound;
    while (clock.Now() < end) {
      a.Offer();
      b.Offer();
      if (Carry(a, b, lostAb) || Carry(b, a, lostBa)) continue;
      if (done()) return;
      std::optional<Millis> next = a.link.NextDeadline();
      const std::optional<Millis> nextB = b.link.NextDeadline();
      if (!next || (nextB && *nextB < *next)) next = nextB;
      if (!next) return;
      clock.Advance(std::max<Millis>(*next - clock.Now(), 0));
      a.link.Expire();
      b.link.Expire();
    }
  }

  static constexpr Millis kAirTimeMs = 100;
  testing::VirtualClock clock;
  Station a{clock, {"N0CALL", 0}};
  Station b{clock, {"K1ABC", 2}};
  int lostAb = 0;
  int lostBa = 0;
};

TEST_P(LinkPairTest, EveryByteArrivesInOrderOnceAndTheLinkEndsCleanly) {
  a.toSend = Text(10 * 1024, 'a');
  b.toSend = Text(10 * 1024, 'b');
  a.link.Connect({"K1ABC", 2}, {});
  Run(3600 * 1000, [this] {
    return a.sentUpTo == a.toSend.size() && b.sentUpTo == b.toSend.size() &&
           a.link.Outstanding() == 0 && b.link.Outstanding() == 0;
  });
  EXPECT_EQ(a.log, std::vector<std::string>{"connected"});
  EXPECT_EQ(b.log, std::vector<std::string>{"connected"});
  EXPECT_TRUE(b.received == a.toSend) << b.received.size() << " bytes arrived at B";
  EXPECT_TRUE(a.received == b.toSend) << a.received.size() << " bytes arrived at A";

  b.link.Disconnect();
  Run(600 * 1000, [this] {
    return a.link.CurrentState() == Connection::State::kDisconnected &&
           b.link.CurrentState() == Connection::State::kDisconnected;
  });
  EXPECT_EQ(a.log.back(), "disconnected");
  EXPECT_EQ(b.log.back(), "disconnected");
  EXPECT_EQ(a.link.CurrentState(), Connection::State::kDisconnected);
  EXPECT_EQ(b.link.CurrentState(), Connection::State::kDisconnected);
}

// A clean channel, one frame in twenty lost, and a bad one losing one in five.
INSTANTIATE_TEST_SUITE_P(Losses, LinkPairTest, ::testing::Values(0, 20, 5));

}  // namespace
}  // namespace toblix::ax25
