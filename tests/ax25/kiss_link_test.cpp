// The connected mode over KISS against a scripted far station: every frame the link sends is
// read back from its KISS bytes and shown as text ("I2.5 c" is an I command with N(S) 2 and
// N(R) 5, "RR3 p" a response RR with the final bit), and the clock is virtual.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ax25/kiss_link.hpp"
#include "support/virtual_clock.hpp"

namespace toblix::ax25 {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Copies the characters alone, with no terminating zero, so the result can be compared directly
// with a frame's info field.
Bytes ToBytes(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

std::string Describe(const Frame& frame) {
  std::string text(FrameTypeName(frame.type));
  if (frame.type == FrameType::kI)
    text += std::to_string(frame.ns) + "." + std::to_string(frame.nr);
  else if (frame.type == FrameType::kRR || frame.type == FrameType::kRNR ||
           frame.type == FrameType::kREJ)
    text += std::to_string(frame.nr);
  if (frame.command) text += " c";
  if (frame.pollFinal) text += " p";
  return text;
}

// Keeps what the link reports for the tests to compare. Received data is joined into one string,
// so frame boundaries disappear: "hel", "lo " and "there" read as "hello there".
class Events : public LinkListener {
 public:
  void Connected(const Callsign& peer) override {
    log.push_back("connected " + FormatCallsign(peer));
  }
  void Disconnected(std::string_view reason) override {
    // An empty reason adds no colon, which lets a test tell a requested end, "disconnected", from
    // a failure such as "disconnected: retry count exceeded".
    log.push_back("disconnected" + (reason.empty() ? "" : ": " + std::string(reason)));
  }
  void Received(std::span<const std::uint8_t> data) override {
    received.append(data.begin(), data.end());
  }
  void Heard(const HeardFrame& frame) override { heard.push_back(frame); }

  std::vector<std::string> log;
  std::string received;
  std::vector<HeardFrame> heard;
};

// What the link writes to the TNC, as KISS frames.
class Wire : public KissTransport {
 public:
  // Frames gather here until Sent() or a test clears them; the one decoder is kept across writes.
  void Write(std::span<const std::uint8_t> bytes) override { decoder.Feed(bytes, frames); }
  KissDecoder decoder;
  std::vector<KissFrame> frames;
};

class KissLinkTest : public ::testing::Test {
 protected:
  // Runs before each test, so every test starts unconnected with its own callsign and listener
  // already set.
  void SetUp() override {
    link.SetListener(&events);
    link.SetMyCall(me);
  }

  // The frames sent since the last look, described; each must be to whom it should be.
  std::vector<std::string> Sent(const Callsign& to = {"K1ABC", 0}) {
    // Reading also empties the wire, so each call reports only what is new. A frame to anyone but
    // the expected station fails the test, which is why answers to other callers need their
    // address passed in. The last decoded frame stays in last, and a call that finds nothing
    // leaves it as it was.
    std::vector<std::string> out;
    for (const KissFrame& kiss : wire.frames) {
      EXPECT_EQ(kiss.command, KissCommand::kData);
      const DecodedFrame decoded = DecodeFrame(kiss.payload);
      EXPECT_TRUE(decoded.frame);
      if (!decoded.frame) continue;
      EXPECT_EQ(decoded.frame->destination, to);
      EXPECT_EQ(decoded.frame->source, me);
      last = *decoded.frame;
      out.push_back(Describe(*decoded.frame));
    }
    wire.frames.clear();
    return out;
  }

  // The frame has no digipeater path, and N(S) keeps its default until Info() sets it. A response
  // with pollFinal set is the answer to a poll.
  Frame FromPeer(FrameType type, bool command, bool pollFinal, int nr = 0) const {
    Frame frame;
    frame.destination = me;
    frame.source = peer;
    frame.type = type;
    frame.command = command;
    frame.pollFinal = pollFinal;
    frame.nr = nr;
    return frame;
  }
  Frame Info(int ns, int nr, const std::string& text, bool poll = false) const {
    Frame frame = FromPeer(FrameType::kI, true, poll, nr);
    frame.ns = ns;
    frame.info = ToBytes(text);
    return frame;
  }

  // All the frames go to the link in a single Feed, as if they came in one read. Separate calls
  // are separate reads, and that changes how many acknowledgements the link sends.
  void Hear(const std::vector<Frame>& frames) {
    Bytes wireBytes;
    for (const Frame& frame : frames) {
      const Bytes kiss = EncodeKiss(0, KissCommand::kData, EncodeFrame(frame));
      wireBytes.insert(wireBytes.end(), kiss.begin(), kiss.end());
    }
    link.Feed(wireBytes);
  }
  void Hear(const Frame& frame) { Hear(std::vector<Frame>{frame}); }

  // Moves the clock to the link's next timer and runs it.
  void RunTimer() {
    // Without a deadline the next line would dereference an empty optional. The assertion leaves
    // only this function, so the calling test carries on.
    ASSERT_TRUE(link.NextDeadline());
    // The deadline is a point in time while Advance takes a length of time, hence the difference.
    clock.Advance(*link.NextDeadline() - clock.Now());
    link.Expire();
  }

  // Leaves the wire and the log empty, so what a test reads afterwards is its own. It also
  // requires that nothing unread was on the wire before the SABM. The UA comes without the clock
  // moving.
  void Connected() {
    link.Connect(peer, {});
    Hear(FromPeer(FrameType::kUA, false, true));
    ASSERT_EQ(Sent(), std::vector<std::string>{"SABM c p"});
    events.log.clear();
  }

  void SendEach(const std::string& pieces) {
    for (char c : pieces)
      link.Send(ToBytes(std::string(1, c)));
  }

  testing::VirtualClock clock;
  Wire wire;
  Events events;
  // Members are built in the order declared and destroyed in reverse, so clock and wire must stand
  // before the link that is given them; events, its listener, outlives it too.
  KissLink link{clock, wire};
  Callsign me{"N0CALL", 0};
  Callsign peer{"K1ABC", 0};
  Frame last;
};

using Strings = std::vector<std::string>;

TEST_F(KissLinkTest, ConnectsAndCarriesDataBothWaysWithTheWindowFull) {
  link.Connect(peer, {});
  EXPECT_EQ(Sent(), Strings{"SABM c p"});
  Hear(FromPeer(FrameType::kUA, false, true));
  EXPECT_EQ(events.log, Strings{"connected K1ABC"});

  SendEach("abcdefgh");
  // The window is four frames: the other four pieces wait, yet Outstanding() counts them too,
  // giving 8.
  EXPECT_EQ(Sent(), (Strings{"I0.0 c", "I1.0 c", "I2.0 c", "I3.0 c"}));
  EXPECT_EQ(last.info, ToBytes("d"));
  EXPECT_EQ(link.Outstanding(), 8u);

  // N(R) 2 acknowledges frames 0 and 1. The window then covers 2 to 5, so 4 and 5 may go, and 8 -
  // 2 = 6 remain outstanding.
  Hear(FromPeer(FrameType::kRR, false, false, 2));
  EXPECT_EQ(Sent(), (Strings{"I4.0 c", "I5.0 c"}));
  EXPECT_EQ(link.Outstanding(), 6u);

  // Data back carries their acknowledgement, and ours rides on the frames still to send.
  Hear(Info(0, 4, "hel"));
  EXPECT_EQ(Sent(), (Strings{"I6.1 c", "I7.1 c"}));
  // Two frames in one read are acknowledged once; N(R) 0 has come round modulo 8.
  Hear({Info(1, 0, "lo "), Info(2, 0, "there")});
  EXPECT_EQ(events.received, "hello there");
  EXPECT_EQ(link.Outstanding(), 0u);
  // N(R) 0 acknowledges 4 to 7. With no data left to carry the acknowledgement, an RR has to do
  // it.
  EXPECT_EQ(Sent(), Strings{"RR3"});
}

TEST_F(KissLinkTest, LostIFramesAreRecoveredByRejInEachDirection) {
  Connected();
  // Theirs: N(S) 1 never arrived.
  Hear(Info(0, 0, "a"));
  Hear(Info(2, 0, "c"));
  Hear(Info(3, 0, "d"));
  // Frame 2 draws the REJ; frame 3 is out of order as well but draws no second one while the first
  // is unanswered.
  EXPECT_EQ(Sent(), (Strings{"RR1", "REJ1"}));
  // Its next round loses N(S) 1 again: asked for again at once, not left to its timer.
  Hear(Info(2, 0, "c"));
  Hear(Info(3, 0, "d"));
  EXPECT_EQ(Sent(), (Strings{"REJ1"}));
  Hear({Info(1, 0, "b"), Info(2, 0, "c"), Info(3, 0, "d")});
  EXPECT_EQ(Sent(), Strings{"RR4"});
  // Frames 2 and 3 were heard three times, but are delivered only once and only after the missing
  // frame 1.
  EXPECT_EQ(events.received, "abcd");

  // Ours: the far end missed N(S) 1 of three.
  SendEach("xyz");
  EXPECT_EQ(Sent(), (Strings{"I0.4 c", "I1.4 c", "I2.4 c"}));
  Hear(FromPeer(FrameType::kREJ, false, false, 1));
  // REJ1 acknowledges frame 0 and asks for everything from 1 on, so frame 2 is repeated with it.
  EXPECT_EQ(Sent(), (Strings{"I1.4 c", "I2.4 c"}));
  Hear(FromPeer(FrameType::kRR, false, false, 3));
  EXPECT_EQ(link.Outstanding(), 0u);
  EXPECT_EQ(Sent(), Strings{});
}

TEST_F(KissLinkTest, ALostAcknowledgementOrFrameIsFoundByAT1Poll) {
  Connected();
  link.Send(ToBytes("a"));
  EXPECT_EQ(Sent(), Strings{"I0.0 c"});
  RunTimer();
  // When T1 runs out the link sends no data again but asks with a polled RR, and the N(R) of the
  // answer decides what follows.
  EXPECT_EQ(Sent(), Strings{"RR0 c p"});
  // The frame had arrived and only its RR was lost: nothing goes again.
  Hear(FromPeer(FrameType::kRR, false, true, 1));
  EXPECT_EQ(Sent(), Strings{});
  EXPECT_EQ(link.Outstanding(), 0u);

  link.Send(ToBytes("b"));
  EXPECT_EQ(Sent(), Strings{"I1.0 c"});
  RunTimer();
  // The answer below carries N(R) 1, so the far end is still waiting for frame 1. In the first
  // half the same number meant that frame 0 had arrived.
  EXPECT_EQ(Sent(), Strings{"RR0 c p"});
  // The frame itself was lost: it goes again after the answer.
  Hear(FromPeer(FrameType::kRR, false, true, 1));
  EXPECT_EQ(Sent(), Strings{"I1.0 c"});
  Hear(FromPeer(FrameType::kRR, false, false, 2));
  EXPECT_EQ(link.Outstanding(), 0u);
}

TEST_F(KissLinkTest, RetriesExhaustedEndTheLinkInTheUsualWords) {
  link.Connect(peer, {});
  // Ten retries follow the first SABM, which makes eleven in all; only the eleventh expiry gives
  // up. That last expiry sends nothing, or Connected() further down would find more than its own
  // SABM.
  for (int i = 0; i < 10; ++i)
    RunTimer();
  EXPECT_EQ(Sent(), Strings(11, "SABM c p"));
  EXPECT_TRUE(events.log.empty());
  RunTimer();
  EXPECT_EQ(events.log, Strings{"disconnected: retry count exceeded"});
  EXPECT_FALSE(link.NextDeadline());

  events.log.clear();
  link.SetParameter("RETRY", 3);
  Connected();
  link.Send(ToBytes("a"));
  // With RETRY 3 the first three expiries poll and the fourth ends the link with a DM. The
  // unacknowledged frame is then dropped from the count.
  for (int i = 0; i < 4; ++i)
    RunTimer();
  EXPECT_EQ(Sent(), (Strings{"I0.0 c", "RR0 c p", "RR0 c p", "RR0 c p", "DM"}));
  EXPECT_EQ(events.log, Strings{"disconnected: retry count exceeded"});
  EXPECT_EQ(link.Outstanding(), 0u);
}

TEST_F(KissLinkTest, DisconnectsFromEachSideAndOnlyOnceItsDataIsAcknowledged) {
  Connected();
  link.Send(ToBytes("bye"));
  // The DISC is held back while "bye" is unacknowledged and goes out once RR1 arrives.
  link.Disconnect();
  EXPECT_EQ(Sent(), Strings{"I0.0 c"});
  Hear(FromPeer(FrameType::kRR, false, false, 1));
  EXPECT_EQ(Sent(), Strings{"DISC c p"});
  Hear(FromPeer(FrameType::kUA, false, true));
  EXPECT_EQ(events.log, Strings{"disconnected"});

  events.log.clear();
  Connected();
  Hear(FromPeer(FrameType::kDISC, true, true));
  EXPECT_EQ(Sent(), Strings{"UA p"});
  EXPECT_EQ(events.log, Strings{"disconnected"});
  // Late frames of the ended link are told it is gone.
  Hear(Info(0, 0, "late", true));
  EXPECT_EQ(Sent(), Strings{"DM p"});

  // A far end that is not heard again: the disconnect ends after its retries all the same.
  events.log.clear();
  Connected();
  // Nothing is outstanding here, so the first DISC goes at once; ten retries follow and the
  // eleventh expiry ends the link. As the end was asked for, no reason is given.
  link.Disconnect();
  for (int i = 0; i < 11; ++i)
    RunTimer();
  EXPECT_EQ(Sent(), Strings(11, "DISC c p"));
  EXPECT_EQ(events.log, Strings{"disconnected"});
}

TEST_F(KissLinkTest, AnIncomingConnectIsAcceptedAndASecondCallerAnsweredDm) {
  Hear(FromPeer(FrameType::kSABM, true, true));
  EXPECT_EQ(Sent(), Strings{"UA p"});
  EXPECT_EQ(events.log, Strings{"connected K1ABC"});

  Frame second = FromPeer(FrameType::kSABM, true, true);
  second.source = {"W2XYZ", 7};
  Hear(second);
  EXPECT_EQ(Sent({"W2XYZ", 7}), Strings{"DM p"});

  // The refused caller must not disturb the existing link, which still takes its peer's data in
  // sequence.
  Hear(Info(0, 0, "hi"));
  EXPECT_EQ(events.received, "hi");
  EXPECT_EQ(Sent(), Strings{"RR1"});

  // Frames for another station are not ours to answer.
  Frame other = Info(0, 0, "not ours");
  other.destination = {"W2XYZ", 0};
  Hear(other);
  EXPECT_EQ(Sent(), Strings{});
  EXPECT_EQ(events.received, "hi");
}

TEST_F(KissLinkTest, ConnectsThroughDigipeatersAndTakesOnlyFramesThatPassedThemAll) {
  const Callsign via[] = {{"RELAY", 0}, {"WIDE2", 1}};
  // A direct link starts with a T1 of 3000 ms. Two digipeaters make that 3000 * (2 * 2 + 1) =
  // 15000.
  link.Connect(peer, via);
  EXPECT_EQ(Sent(), Strings{"SABM c p"});
  EXPECT_EQ(last.via, (std::vector<Digipeater>{{{"RELAY", 0}, false}, {{"WIDE2", 1}, false}}));
  // T1 allows for each hop there and back.
  EXPECT_EQ(*link.NextDeadline(), 15000);

  Frame ua = FromPeer(FrameType::kUA, false, true);
  ua.via = {{{"WIDE2", 1}, true}, {{"RELAY", 0}, false}};  // heard before its last hop
  Hear(ua);
  EXPECT_TRUE(events.log.empty());
  // The last digipeater has now repeated the UA, so the same frame that was ignored before
  // completes the connect.
  ua.via[1].repeated = true;
  Hear(ua);
  EXPECT_EQ(events.log, Strings{"connected K1ABC"});
  link.Send(ToBytes("x"));
  Sent();
  // Frames keep going out along the path as given to Connect(), with the repeated flags unset,
  // whatever the order and flags of the frames received.
  EXPECT_EQ(last.via, (std::vector<Digipeater>{{{"RELAY", 0}, false}, {{"WIDE2", 1}, false}}));
  Frame rr = FromPeer(FrameType::kRR, false, false, 1);
  rr.via = ua.via;
  Hear(rr);
  EXPECT_EQ(link.Outstanding(), 0u);

  // An incoming connect is answered back along its path, reversed.
  link.Disconnect();
  ua.via = rr.via;
  Hear(ua);
  EXPECT_EQ(Sent(), Strings{"DISC c p"});
  events.log.clear();
  Frame sabm = FromPeer(FrameType::kSABM, true, true);
  sabm.source = {"W2XYZ", 0};
  sabm.via = {{{"DIGA", 0}, true}, {{"DIGB", 3}, true}};
  Hear(sabm);
  EXPECT_EQ(Sent({"W2XYZ", 0}), Strings{"UA p"});
  // The SABM came through DIGA and then DIGB, so the UA must pass DIGB first, and both flags are
  // cleared for the way back.
  EXPECT_EQ(last.via, (std::vector<Digipeater>{{{"DIGB", 3}, false}, {{"DIGA", 0}, false}}));
}

TEST_F(KissLinkTest, AnIdleLinkIsCheckedAndABusyPeerPolled) {
  Connected();
  // With nothing outstanding the only deadline is the idle check, and an answered check starts it
  // afresh.
  EXPECT_EQ(*link.NextDeadline(), 300000);
  RunTimer();
  EXPECT_EQ(Sent(), Strings{"RR0 c p"});
  Hear(FromPeer(FrameType::kRR, false, true, 0));
  EXPECT_EQ(*link.NextDeadline(), clock.Now() + 300000);

  // A receiver not ready gets no frames until it says it is.
  Hear(FromPeer(FrameType::kRNR, false, false, 0));
  SendEach("ab");
  EXPECT_EQ(Sent(), Strings{});
  // While the peer is busy the link polls it, since a lost "ready" would otherwise hold the data
  // for good.
  RunTimer();
  EXPECT_EQ(Sent(), Strings{"RR0 c p"});
  Hear(FromPeer(FrameType::kRR, false, true, 0));
  EXPECT_EQ(Sent(), (Strings{"I0.0 c", "I1.0 c"}));
  // The far end's own poll is answered at once.
  Hear(FromPeer(FrameType::kRR, true, true, 2));
  // The poll's N(R) 2 acknowledges both frames, and the answer has the final bit set.
  EXPECT_EQ(Sent(), Strings{"RR0 p"});
}

TEST_F(KissLinkTest, TheRetryTimerFollowsTheMeasuredRoundTrip) {
  link.Connect(peer, {});
  EXPECT_EQ(*link.NextDeadline(), 3000);
  clock.Advance(2000);
  Hear(FromPeer(FrameType::kUA, false, true));
  link.Send(ToBytes("a"));
  EXPECT_EQ(*link.NextDeadline(), clock.Now() + 4000);  // twice the round trip of 2 s
  // The clock passes the 4 s deadline but Expire() is not called, so no poll goes out and the
  // answer still measures the one transmission.
  clock.Advance(6000);
  Hear(FromPeer(FrameType::kRR, false, false, 1));  // 6 s: the estimate moves toward it
  link.Send(ToBytes("b"));
  // The old estimate weighs seven parts and the new sample one: (14000 + 6000) / 8 = 2500, so the
  // timer is 5000 ms.
  EXPECT_EQ(*link.NextDeadline(), clock.Now() + 2 * ((7 * 2000 + 6000) / 8));
}

TEST_F(KissLinkTest, ASabmeIsRefusedSoThatTheCallerFallsBackToSabm) {
  Hear(FromPeer(FrameType::kSABME, true, true));
  EXPECT_EQ(Sent(), Strings{"FRMR p"});
  EXPECT_EQ(last.info, (Bytes{0x7F, 0x00, 0x01}));
  EXPECT_TRUE(events.log.empty());
}

TEST_F(KissLinkTest, MonitorsTheChannelAndSendsUnproto) {
  // The type is left at its default, which is the UI reported below.
  Frame beacon;
  beacon.destination = {"BEACON", 0};
  beacon.source = {"W2XYZ", 5};
  beacon.via = {{{"WIDE1", 1}, true}};
  beacon.info = ToBytes("hello all");
  Hear(beacon);
  EXPECT_TRUE(events.heard.empty());

  link.SetMonitor(true);
  Frame other = Info(0, 0, "to another");
  other.destination = {"W2XYZ", 0};
  Hear({beacon, other});
  // Must stop the test on failure, as both entries are indexed below.
  ASSERT_EQ(events.heard.size(), 2u);
  const HeardFrame& heard = events.heard[0];
  EXPECT_EQ(heard.from, (Callsign{"W2XYZ", 5}));
  EXPECT_EQ(heard.to, (Callsign{"BEACON", 0}));
  EXPECT_EQ(heard.via, (std::vector<Callsign>{Callsign{"WIDE1", 1}}));
  EXPECT_EQ(heard.repeated, std::vector<bool>{true});
  EXPECT_EQ(heard.kind, "UI");
  EXPECT_EQ(heard.info, ToBytes("hello all"));
  EXPECT_EQ(events.heard[1].kind, "I");

  const Callsign via[] = {{"WIDE1", 1}};
  link.SendUnproto({"CQ", 0}, via, ToBytes("cq cq"));
  EXPECT_EQ(Sent({"CQ", 0}), Strings{"UI c"});
  EXPECT_EQ(last.info, ToBytes("cq cq"));
  EXPECT_EQ(last.pid, kPidNoLayer3);
  EXPECT_EQ(last.via, (std::vector<Digipeater>{{{"WIDE1", 1}, false}}));
}

TEST_F(KissLinkTest, MalformedFramesAreCountedAndDroppedAndTheLinkGoesOn) {
  Connected();
  const Bytes good = EncodeFrame(Info(0, 0, "ok"));
  Bytes badExtension = good;
  // Byte 6 is the last of the seven destination address bytes, and its low bit ends the address
  // field before the source has been given.
  badExtension[6] |= 0x01;  // the destination marked as the last address
  Bytes unknownControl = good;
  // Two addresses of seven bytes fill 0 to 13, so the control byte is at 14.
  unknownControl[14] = 0xE3;  // TEST
  Bytes longInfo = good;
  longInfo.resize(good.size() + 300, 'x');
  Bytes wireBytes;
  // The good frame comes after the bad ones in the same read, so its delivery shows that none of
  // them upset the link.
  for (const Bytes& payload : {Bytes{0x01, 0x02}, badExtension, unknownControl, longInfo, good}) {
    const Bytes kiss = EncodeKiss(0, KissCommand::kData, payload);
    wireBytes.insert(wireBytes.end(), kiss.begin(), kiss.end());
  }
  // The escape byte 0xDB is followed by 0x41, which is no valid escape. The fault lies in the KISS
  // layer and is counted apart from the frame faults.
  const Bytes brokenKiss = {0xC0, 0x00, 0xDB, 0x41, 0xC0};
  wireBytes.insert(wireBytes.end(), brokenKiss.begin(), brokenKiss.end());
  link.Feed(wireBytes);
  EXPECT_EQ(link.Dropped(FrameFault::kShort), 1u);
  EXPECT_EQ(link.Dropped(FrameFault::kAddress), 1u);
  EXPECT_EQ(link.Dropped(FrameFault::kControl), 1u);
  EXPECT_EQ(link.Dropped(FrameFault::kTooLong), 1u);
  EXPECT_EQ(link.DroppedKiss(), 1u);
  EXPECT_EQ(events.received, "ok");
}

TEST_F(KissLinkTest, TellsTheTncItsChannelParametersAtOpenAndWhenSet) {
  // Gives each KISS command with its first data byte, or -1 if it has none, and empties the wire
  // like Sent().
  const auto parameters = [this] {
    std::vector<std::pair<int, int>> out;
    for (const KissFrame& kiss : wire.frames)
      out.push_back({static_cast<int>(kiss.command), kiss.payload.empty() ? -1 : kiss.payload[0]});
    wire.frames.clear();
    return out;
  };
  link.Open();
  EXPECT_EQ(parameters(), (std::vector<std::pair<int, int>>{{1, 30}, {2, 63}, {3, 10}, {5, 0}}));

  struct Row {
    const char* name;
    int value;
    bool accepted;
    std::vector<std::pair<int, int>> sent;
  };
  // Names match in either case. Channel parameters are one byte, so 256 is refused, and MAXFRAME
  // must stay below the modulus of 8. MAXFRAME and CHECK concern the link itself, so the TNC is
  // sent nothing for them.
  const Row rows[] = {
      {"TXDELAY", 40, true, {{1, 40}}}, {"persist", 127, true, {{2, 127}}},
      {"SlotTime", 5, true, {{3, 5}}},  {"TXDELAY", 256, false, {}},
      {"MAXFRAME", 2, true, {}},        {"MAXFRAME", 8, false, {}},
      {"FRACK", 0, false, {}},          {"CHECK", 0, true, {}},
      {"PACLEN", 100, false, {}},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(link.SetParameter(row.name, row.value), row.accepted) << row.name;
    EXPECT_EQ(parameters(), row.sent) << row.name;
  }
  link.Open();
  // TXDELAY is still 40: the refused 256 left the earlier value in place.
  EXPECT_EQ(parameters(), (std::vector<std::pair<int, int>>{{1, 40}, {2, 127}, {3, 5}, {5, 0}}));

  // MAXFRAME 2 and CHECK off at work.
  Connected();
  EXPECT_FALSE(link.NextDeadline());
  SendEach("abc");
  // The third piece waits for an acknowledgement, as the window is now two.
  EXPECT_EQ(Sent(), (Strings{"I0.0 c", "I1.0 c"}));
}

}  // namespace
}  // namespace toblix::ax25
