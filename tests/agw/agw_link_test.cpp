/*
 * Checks the AGW frame codec, the decoding of raw AX.25 frames and the link's protocol, with no
 * network: bytes go in through Feed, and what the link wants sent is read from Output. SetUp
 * starts the link as N0CALL-3, so the greeting is already queued when a test body begins; tests of
 * later traffic call Greet first, which answers the greeting and clears the queue. Recorder writes
 * the listener's callbacks to one string, so a single comparison covers their content, their order
 * and the absence of extra events.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agw/agw_frame.hpp"
#include "agw/agw_link.hpp"
#include "agw/raw_frame.hpp"

namespace toblix::agw {
namespace {

std::vector<std::uint8_t> Bytes(const AgwFrame& frame) {
  std::vector<std::uint8_t> out;
  AppendAgwFrame(frame, out);
  return out;
}

std::vector<std::uint8_t> Text(std::string_view s) {
  return {s.begin(), s.end()};
}

// Empties the vector it is given, so a call on link.Output() drains the queue and the next call
// sees just what was queued since. The reader is local, so an incomplete frame at the end is
// dropped.
std::vector<AgwFrame> FramesOf(std::vector<std::uint8_t>& bytes) {
  AgwFrameReader reader;
  reader.Feed(bytes);
  bytes.clear();
  std::vector<AgwFrame> frames;
  while (std::optional<AgwFrame> f = reader.Take())
    frames.push_back(*f);
  return frames;
}

TEST(AgwFrameTest, HeaderLayoutAndAFrameSplitAnywhereComesBackWhole) {
  const AgwFrame frame{0, 'D', 0xF0, "N0CALL-3", "K1ABC", Text("hello\r")};
  const std::vector<std::uint8_t> bytes = Bytes(frame);
  ASSERT_EQ(bytes.size(), kAgwHeaderSize + 6);
  EXPECT_EQ(bytes[4], 'D');
  EXPECT_EQ(bytes[6], 0xF0);
  EXPECT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 16), "N0CALL-3");
  // The sender's field is ten bytes from offset 8; the eight characters of N0CALL-3 fill 8 to 15,
  // and the rest must be zero.
  EXPECT_EQ(bytes[17], 0);
  EXPECT_EQ(bytes[28], 6);
  // The end points count too: cut 0 feeds nothing first, and a cut at the full size delivers the
  // frame in one piece, with no second Feed.
  for (std::size_t cut = 0; cut <= bytes.size(); ++cut) {
    AgwFrameReader reader;
    reader.Feed({bytes.data(), cut});
    std::optional<AgwFrame> got = reader.Take();
    if (cut < bytes.size()) {
      EXPECT_FALSE(got) << cut;
      reader.Feed({bytes.data() + cut, bytes.size() - cut});
      got = reader.Take();
    }
    ASSERT_TRUE(got) << cut;
    EXPECT_EQ(*got, frame);
    EXPECT_FALSE(reader.Take());
  }
}

TEST(AgwFrameTest, AStreamThatIsNotAgwIsRecognised) {
  AgwFrameReader reader;
  const std::string http = "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n";
  reader.Feed(Text(http));
  // An empty Take can also mean that more bytes are needed; Broken tells the two cases apart.
  EXPECT_FALSE(reader.Take());
  EXPECT_TRUE(reader.Broken());
}

// An AX.25 address is six characters shifted left one bit and padded with blanks, then a byte with
// the SSID in bits 1 to 4, the end-of-addresses flag in bit 0 and the repeated flag in bit 7.
// WIDE1-1, last and repeated, ends in 0x60 | 0x02 | 0x01 | 0x80 = 0xE3.
std::vector<std::uint8_t> Address(std::string_view call, int ssid, bool last, bool repeated) {
  std::vector<std::uint8_t> a;
  for (std::size_t i = 0; i < 6; ++i)
    a.push_back(static_cast<std::uint8_t>((i < call.size() ? call[i] : ' ') << 1));
  a.push_back(static_cast<std::uint8_t>(0x60 | ssid << 1 | (last ? 1 : 0) | (repeated ? 0x80 : 0)));
  return a;
}

// Builds a lead byte, destination, source, optional digipeater, the UI control byte 0x03, the PID
// 0xF0 and the text. The end flag must sit on the last address present, so the source carries it
// only without a digipeater.
std::vector<std::uint8_t> RawUi(std::string_view info, bool digi) {
  std::vector<std::uint8_t> f{0x00};
  for (auto part : {Address("CQ", 0, false, false), Address("K1ABC", 7, !digi, false)})
    f.insert(f.end(), part.begin(), part.end());
  if (digi) {
    const auto d = Address("WIDE1", 1, true, true);
    f.insert(f.end(), d.begin(), d.end());
  }
  f.push_back(0x03);
  f.push_back(0xF0);
  f.insert(f.end(), info.begin(), info.end());
  return f;
}

TEST(RawFrameTest, DecodesAddressesKindAndInformation) {
  const std::optional<ax25::HeardFrame> ui = DecodeRawFrame(RawUi("beacon", true));
  ASSERT_TRUE(ui);
  EXPECT_EQ(ui->from, (ax25::Callsign{"K1ABC", 7}));
  EXPECT_EQ(ui->to, (ax25::Callsign{"CQ", 0}));
  ASSERT_EQ(ui->via.size(), 1u);
  EXPECT_EQ(ui->via[0], (ax25::Callsign{"WIDE1", 1}));
  EXPECT_TRUE(ui->repeated[0]);
  EXPECT_EQ(ui->kind, "UI");
  EXPECT_EQ(std::string(ui->info.begin(), ui->info.end()), "beacon");

  std::vector<std::uint8_t> sabm = RawUi("", false);
  // Keeps the lead byte and two seven-byte addresses, cutting off control and PID, so the byte
  // pushed next is read as the control field.
  sabm.resize(1 + 14);
  sabm.push_back(0x3F);  // SABM with the poll bit
  const std::optional<ax25::HeardFrame> s = DecodeRawFrame(sabm);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->kind, "SABM");
  EXPECT_TRUE(s->info.empty());
}

TEST(RawFrameTest, RefusesWhatIsNotAFrame) {
  std::vector<std::uint8_t> truncated = RawUi("x", false);
  // Ten bytes end inside the second address, which occupies bytes 8 to 14.
  truncated.resize(10);
  std::vector<std::uint8_t> endless{0x00};
  // Eleven addresses, none with the end flag: one more than the destination, source and eight
  // digipeaters AX.25 allows.
  for (int i = 0; i < 11; ++i) {
    const auto a = Address("N0CALL", 0, false, false);
    endless.insert(endless.end(), a.begin(), a.end());
  }
  std::vector<std::uint8_t> badCall = RawUi("x", false);
  badCall[1] = '/' << 1;
  for (const auto& bytes : {std::vector<std::uint8_t>{}, truncated, endless, badCall})
    EXPECT_FALSE(DecodeRawFrame(bytes));
}

// What the link tells its listener, as text, one event a line.
class Recorder : public ax25::LinkListener {
 public:
  void Connected(const ax25::Callsign& peer) override {
    log += "connected " + ax25::FormatCallsign(peer) + "\n";
  }
  void Disconnected(std::string_view reason) override {
    log += "disconnected " + std::string(reason) + "\n";
  }
  void Received(std::span<const std::uint8_t> data) override {
    log += "data " + std::string(data.begin(), data.end()) + "\n";
  }
  void Heard(const ax25::HeardFrame& frame) override {
    log += "heard " + ax25::FormatCallsign(frame.from) + " " + frame.kind + "\n";
  }
  std::string log;
};

class AgwLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    link.SetListener(&recorder);
    link.Start({"N0CALL", 3});
  }
  void Serve(AgwFrame frame) { link.Feed(Bytes(frame)); }
  // Drains the output as FramesOf does and gives the frame kinds in sending order, one letter a
  // frame.
  std::string Kinds() {
    std::string kinds;
    for (const AgwFrame& f : FramesOf(link.Output()))
      kinds += f.kind;
    return kinds;
  }
  // The 'R' data is two little-endian 32-bit numbers, here 1 and 6 for version 1.6; a 1 in the 'X'
  // data accepts the call.
  void Greet() {
    Serve({0, 'R', 0, "", "", {1, 0, 0, 0, 6, 0, 0, 0}});
    Serve({0, 'X', 0, "N0CALL-3", "", {1}});
    link.Output().clear();
  }
  void ConnectTo(const char* call) {
    link.Connect(*ax25::ParseCallsign(call), {});
    Serve({0, 'C', 0, call, "N0CALL-3", Text("*** CONNECTED To Station X\r")});
    link.Output().clear();
  }
  // A little-endian 32-bit count with just its low byte filled in, so n must stay below 256.
  std::vector<std::uint8_t> Count(std::uint32_t n) {
    return {static_cast<std::uint8_t>(n), 0, 0, 0};
  }

  // The link holds a pointer to the recorder, so the recorder is declared first and outlives it.
  Recorder recorder;
  AgwLink link;
};

TEST_F(AgwLinkTest, GreetingAsksVersionAndPortsRegistersTheCallAndWaitsForBoth) {
  const std::vector<AgwFrame> asked = FramesOf(link.Output());
  ASSERT_EQ(asked.size(), 3u);
  EXPECT_EQ(asked[0].kind, 'R');
  EXPECT_EQ(asked[1].kind, 'G');
  EXPECT_EQ(asked[2].kind, 'X');
  EXPECT_EQ(asked[2].from, "N0CALL-3");
  EXPECT_EQ(link.State(), AgwLink::Greeting::kWaiting);
  Serve({0, 'R', 0, "", "", {1, 0, 0, 0, 6, 0, 0, 0}});
  EXPECT_EQ(link.State(), AgwLink::Greeting::kWaiting);
  EXPECT_EQ(link.Version(), "1.6");
  // No 'G' answer has been served, so kReady does not depend on the port list.
  Serve({0, 'X', 0, "N0CALL-3", "", {1}});
  EXPECT_EQ(link.State(), AgwLink::Greeting::kReady);
}

TEST_F(AgwLinkTest, ARefusedCallAndAServerThatIsNotAgwAreTold) {
  Serve({0, 'X', 0, "N0CALL-3", "", {0}});
  EXPECT_EQ(link.State(), AgwLink::Greeting::kRefused);
  AgwLink other;
  // The banner line is 32 bytes, shorter than the 36-byte header; the filler gives the reader a
  // whole header to judge.
  other.Feed(Text("SSH-2.0-OpenSSH_9.2p1 Debian-2\r\nxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"));
  EXPECT_EQ(other.State(), AgwLink::Greeting::kNotAgw);
}

TEST_F(AgwLinkTest, ConnectDataAndDisconnectInTheUsualWords) {
  Greet();
  const ax25::Callsign digis[] = {{"WIDE1", 1}};
  link.Connect({"K1ABC", 0}, digis);
  const std::vector<AgwFrame> asked = FramesOf(link.Output());
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].kind, 'v');
  EXPECT_EQ(asked[0].to, "K1ABC");
  // One count byte and ten bytes for the single digipeater.
  EXPECT_EQ(asked[0].data.size(), 11u);
  EXPECT_EQ(asked[0].data[0], 1);
  Serve({0, 'C', 0, "K1ABC", "N0CALL-3", Text("*** CONNECTED To Station K1ABC\r")});
  Serve({0, 'D', 0xF0, "K1ABC", "N0CALL-3", Text("hi\r")});
  Serve({0, 'D', 0xF0, "W1AW", "N0CALL-3", Text("not ours\r")});
  const std::uint8_t line[] = {'o', 'k'};
  link.Send(line);
  const std::vector<AgwFrame> sent = FramesOf(link.Output());
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].kind, 'D');
  EXPECT_EQ(sent[0].to, "K1ABC");
  EXPECT_EQ(sent[0].data, Text("ok"));
  // The first data frame is followed by a question about how many frames are outstanding.
  EXPECT_EQ(sent[1].kind, 'Y');
  link.Disconnect();
  EXPECT_EQ(FramesOf(link.Output())[0].kind, 'd');
  Serve({0, 'd', 0, "K1ABC", "N0CALL-3", Text("*** DISCONNECTED From Station K1ABC\r")});
  // The carriage return after "hi" is the frame's own data. W1AW's text is absent because it is
  // not the connected peer, and request and answer together give one disconnect event, with an
  // empty reason.
  EXPECT_EQ(recorder.log, "connected K1ABC\ndata hi\r\ndisconnected \n");
}

TEST_F(AgwLinkTest, AConnectThatRunsOutOfRetriesSaysSo) {
  Greet();
  link.Connect({"K1ABC", 0}, {});
  Serve({0, 'd', 0, "K1ABC", "N0CALL-3", Text("*** DISCONNECTED RETRYOUT With K1ABC\r")});
  EXPECT_EQ(recorder.log, "disconnected retry count exceeded\n");
}

TEST_F(AgwLinkTest, ASecondCallerIsSentAway) {
  Greet();
  // No Connect came before, so this is an incoming call; it takes the link without any frame being
  // sent back.
  Serve({0, 'C', 0, "K1ABC", "N0CALL-3", Text("*** CONNECTED With Station K1ABC\r")});
  Serve({0, 'C', 0, "W1AW", "N0CALL-3", Text("*** CONNECTED With Station W1AW\r")});
  const std::vector<AgwFrame> answer = FramesOf(link.Output());
  ASSERT_EQ(answer.size(), 1u);
  EXPECT_EQ(answer[0].kind, 'd');
  EXPECT_EQ(answer[0].to, "W1AW");
  EXPECT_EQ(recorder.log, "connected K1ABC\n");
}

// Frames sent after the question was asked are outstanding on top of the answer.
TEST_F(AgwLinkTest, OutstandingCountsTheModemsAnswerAndWhatWentSince) {
  Greet();
  ConnectTo("K1ABC");
  const std::uint8_t data[] = {'x'};
  link.Send(data);  // asks at once
  link.Send(data);
  link.Send(data);
  EXPECT_EQ(link.Outstanding(), 3u);
  EXPECT_EQ(Kinds(), "DYDD");
  // The answer of 1 covers the frame sent before the question; the two sent after it are added, 1
  // + 2 = 3.
  Serve({0, 'Y', 0, "N0CALL-3", "K1ABC", Count(1)});
  EXPECT_EQ(link.Outstanding(), 3u);  // the one it saw, and the two since
  // Not asked again before the poll interval has passed.
  link.Poll(10);
  EXPECT_EQ(Kinds(), "");
  // The early Poll(10) has not moved the due time.
  ASSERT_EQ(link.NextPoll(), AgwLink::kPollMs);
  link.Poll(AgwLink::kPollMs);
  EXPECT_EQ(Kinds(), "Y");
  // No poll is scheduled while an answer is awaited, nor below, once the answer is zero.
  EXPECT_FALSE(link.NextPoll());
  Serve({0, 'Y', 0, "N0CALL-3", "K1ABC", Count(0)});
  EXPECT_EQ(link.Outstanding(), 0u);
  EXPECT_FALSE(link.NextPoll());
}

TEST_F(AgwLinkTest, MonitorTogglesRawFramesOnceAndReportsWhatIsHeard) {
  Greet();
  link.SetMonitor(true);
  link.SetMonitor(true);
  // 'k' is a toggle, so a second one would switch raw frames off again; repeating the same setting
  // must send nothing.
  EXPECT_EQ(Kinds(), "k");
  Serve({0, 'K', 0, "K1ABC-7", "CQ", RawUi("beacon", false)});
  // Too short to decode, so it must be dropped without a listener event.
  Serve({0, 'K', 0, "", "", {0x00, 0x01}});
  link.SetMonitor(false);
  EXPECT_EQ(Kinds(), "k");
  Serve({0, 'K', 0, "K1ABC-7", "CQ", RawUi("again", false)});
  EXPECT_EQ(recorder.log, "heard K1ABC-7 UI\n");
}

TEST_F(AgwLinkTest, UnprotoGoesDirectOrViaDigipeaters) {
  Greet();
  const std::uint8_t info[] = {'h', 'i'};
  link.SendUnproto({"CQ", 0}, {}, info);
  const ax25::Callsign via[] = {{"WIDE2", 2}, {"RELAY", 0}};
  link.SendUnproto({"BEACON", 0}, via, info);
  const std::vector<AgwFrame> frames = FramesOf(link.Output());
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].kind, 'M');
  EXPECT_EQ(frames[0].to, "CQ");
  EXPECT_EQ(frames[0].data, Text("hi"));
  EXPECT_EQ(frames[1].kind, 'V');
  // One count byte, two ten-byte digipeater fields and the two bytes of "hi".
  ASSERT_EQ(frames[1].data.size(), 1u + 20u + 2u);
  EXPECT_EQ(frames[1].data[0], 2);
  // Reads up to the first zero byte, so this also checks that the seven-character call is
  // zero-padded in its field.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(frames[1].data.data() + 1)), "WIDE2-2");
}

}  // namespace
}  // namespace toblix::agw
