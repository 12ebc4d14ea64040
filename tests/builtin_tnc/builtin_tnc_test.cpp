/*
 * Plays both neighbours of the built-in TNC: the session that types bytes into it and the packet
 * link below it. Typed text goes in through FromSession, and the TNC's calls on the link show up
 * in the log and frame list of ScriptedLink. In the other direction a test calls the link's
 * listener as the far station would, and reads what the TNC puts in its output. Time comes from a
 * virtual clock, so timed behaviour shows only after a test advances it and polls the TNC.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "builtin_tnc/builtin_tnc.hpp"
#include "support/virtual_clock.hpp"

namespace toblix::builtin_tnc {
namespace {

// A link that records what the TNC asks of it and lets the test play the far side,
// holding sent frames outstanding until the test acknowledges them.
class ScriptedLink : public ax25::PacketLink {
 public:
  // The TNC registers itself here while it is being constructed; the tests then call this pointer
  // directly to report connections, data and heard frames.
  void SetListener(ax25::LinkListener* l) override { listener = l; }
  void SetMyCall(const ax25::Callsign& mine) override { log += "mycall " + Call(mine) + "\n"; }
  void Connect(const ax25::Callsign& to, std::span<const ax25::Callsign> via) override {
    log += "connect " + Call(to);
    for (const auto& v : via)
      log += " " + Call(v);
    log += "\n";
  }
  void Disconnect() override { log += "disconnect\n"; }
  void Send(std::span<const std::uint8_t> data) override {
    // Each frame is kept apart, so tests can check where the TNC cut the data as well as the bytes
    // themselves.
    sent.emplace_back(data.begin(), data.end());
    // Nothing here lowers the count again. A test acknowledges frames by setting it, and must do
    // so once the window is full, or the TNC stops sending.
    ++outstanding;
  }
  std::size_t Outstanding() const override { return outstanding; }
  void SendUnproto(const ax25::Callsign& to, std::span<const ax25::Callsign>,
                   std::span<const std::uint8_t> info) override {
    log += "unproto " + Call(to) + " " + std::string(info.begin(), info.end()) + "\n";
  }
  void SetMonitor(bool on) override { monitor = on; }
  bool SetParameter(std::string_view name, int value) override {
    // TXDELAY is the one name this link accepts; false tells the TNC that the parameter was not
    // taken.
    if (name != "TXDELAY") return false;
    log += "TXDELAY " + std::to_string(value) + "\n";
    return true;
  }

  static std::string Call(const ax25::Callsign& c) { return ax25::FormatCallsign(c); }
  std::string AllSent() const {
    std::string all;
    for (const auto& frame : sent)
      all.append(frame.begin(), frame.end());
    return all;
  }

  ax25::LinkListener* listener = nullptr;
  std::string log;
  std::vector<std::vector<std::uint8_t>> sent;
  std::size_t outstanding = 0;
  bool monitor = false;
};

class BuiltinTncTest : public ::testing::Test {
 protected:
  BuiltinTncTest() {
    clock.SetCalendar({2024, 1, 15, 1, 9, 5, 30, 0});
    // The members are built before this body runs, so the TNC has already passed its call to the
    // link. The log is then emptied to leave each test only its own entries.
    EXPECT_EQ(link.log, "mycall N0CALL\n");
    link.log.clear();
  }

  std::string Type(std::string_view text) {
    tnc.FromSession({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    return Take();
  }
  // Empties the output as it reads it, so each answer is compared without the text of earlier
  // ones.
  std::string Take() { return std::exchange(tnc.Output(), {}); }
  // Plays both halves of a connection, the command and the far station's acceptance, and leaves
  // the TNC in converse mode with output and log empty. The call must be a valid one, as the parse
  // result is used unchecked.
  void Connect(const char* call = "K1ABC") {
    Type("c " + std::string(call) + "\r");
    link.listener->Connected(*ax25::ParseCallsign(call));
    Take();
    link.log.clear();
  }
  // What the session does to reach transparent mode, then the silence it keeps before data.
  void GoTransparent() {
    // Ctrl-C leaves converse mode for the command prompt, where t starts transparent mode.
    Type("\x03t\r");
    // A failed ASSERT returns from this helper only; the calling test goes on.
    ASSERT_EQ(tnc.Mode(), TncMode::kTransparent);
    clock.Advance(1000);
  }
  void Wait(tnc::Millis ms) {
    clock.Advance(ms);
    // Moving the clock does not run the TNC; it acts on expired times when polled.
    tnc.Poll();
  }

  testing::VirtualClock clock;
  ScriptedLink link;
  // Must stay below the clock and the link: it is constructed with both and uses the link at once.
  BuiltinTnc tnc{link, clock, {"N0CALL", 0}};
};

TEST_F(BuiltinTncTest, CommandsAnswerAsAPacketTncDoes) {
  struct Row {
    const char* typed;
    const char* answer;
  };
  // The rows run in order on one TNC, so later answers depend on earlier rows: mycall shows
  // N0CALL-3 after it was set, and da shows the date just entered. Each answer begins with the
  // echo of the typed line. 240229 is taken because 2024 is a leap year, 230229 is refused, and so
  // is a time one digit short. Backspace echoes as back, blank, back and turns "ab" and "c" into
  // "ac", which is no command.
  const Row rows[] = {
      {"\r", "\r\ncmd:"},
      {"mycall\r", "mycall\r\nMYCALL N0CALL\r\ncmd:"},
      {"MY n0call-3\r", "MY n0call-3\r\ncmd:"},
      {"mycall\r", "mycall\r\nMYCALL N0CALL-3\r\ncmd:"},
      {"my bad/call\r", "my bad/call\r\n?bad\r\ncmd:"},
      {"m\r", "m\r\nMONITOR OFF\r\ncmd:"},
      {"monitor on\r", "monitor on\r\ncmd:"},
      {"MON\r", "MON\r\nMONITOR ON\r\ncmd:"},
      {"mon sideways\r", "mon sideways\r\n?bad\r\ncmd:"},
      {"unproto\r", "unproto\r\nUNPROTO CQ\r\ncmd:"},
      {"u beacon via wide1-1,wide2-2\r", "u beacon via wide1-1,wide2-2\r\ncmd:"},
      {"U\r", "U\r\nUNPROTO BEACON VIA WIDE1-1,WIDE2-2\r\ncmd:"},
      {"u beacon by wide1\r", "u beacon by wide1\r\n?bad\r\ncmd:"},
      {"mh\r", "mh\r\nno stations heard\r\ncmd:"},
      {"d\r", "d\r\n*** not connected\r\ncmd:"},
      {"day\r", "day\r\n24/01/15 09:05:30\r\ncmd:"},
      {"DA 240229235958\r", "DA 240229235958\r\ncmd:"},
      {"da\r", "da\r\n24/02/29 23:59:58\r\ncmd:"},
      {"da 230229000000\r", "da 230229000000\r\n?bad\r\ncmd:"},
      {"da 24010100000\r", "da 24010100000\r\n?bad\r\ncmd:"},
      {"paclen 64\r", "paclen 64\r\ncmd:"},
      {"paclen 0\r", "paclen 0\r\n?bad\r\ncmd:"},
      {"txdelay 30\r", "txdelay 30\r\ncmd:"},
      {"persist x\r", "persist x\r\n?bad\r\ncmd:"},
      {"frobnicate\r", "frobnicate\r\n?bad\r\ncmd:"},
      {"c\r", "c\r\n?bad\r\ncmd:"},
      {"c n0/x\r", "c n0/x\r\n?bad\r\ncmd:"},
      {"k now\r", "k now\r\n?bad\r\ncmd:"},
      {"ab\x08"
       "c\r",
       "ab\b \bc\r\n?bad\r\ncmd:"},
  };
  for (const Row& row : rows)
    EXPECT_EQ(Type(row.typed), row.answer) << row.typed;
  // Only accepted settings reach the link: the malformed call leaves no entry, and paclen does not
  // go there at all.
  EXPECT_EQ(link.log, "mycall N0CALL-3\nTXDELAY 30\n");
  EXPECT_EQ(tnc.Mode(), TncMode::kCommand);
  const std::string help = Type("help\r");
  EXPECT_NE(help.find("MYCALL"), std::string::npos);
  EXPECT_NE(help.find("MHeard"), std::string::npos);
  EXPECT_TRUE(help.ends_with("\r\ncmd:"));
}

TEST_F(BuiltinTncTest, ConnectEntersConverseAndCtrlCComesBack) {
  // No prompt follows the echo, since the connection is still being made.
  EXPECT_EQ(Type("c k1abc via wide1-1 relay\r"), "c k1abc via wide1-1 relay\r\n");
  EXPECT_EQ(link.log, "connect K1ABC WIDE1-1 RELAY\n");
  EXPECT_EQ(Type("c w1aw\r"), "c w1aw\r\n*** connect in progress\r\ncmd:");
  link.listener->Connected({"K1ABC", 0});
  EXPECT_EQ(Take(), "\r\n*** CONNECTED to K1ABC\r\n");
  EXPECT_EQ(tnc.Mode(), TncMode::kConverse);
  // Typed lines go whole, without an echo; Ctrl-T is harmless.
  EXPECT_EQ(Type("hel\x14lo\r"), "");
  ASSERT_EQ(link.sent.size(), 1u);
  // The Ctrl-T is taken out of the line, and the CR goes along as its last byte.
  EXPECT_EQ(link.AllSent(), "hello\r");
  const std::uint8_t reply[] = {'h', 'i', '\r'};
  link.listener->Received(reply);
  EXPECT_EQ(Take(), "hi\r");
  // Ctrl-C drops the half-typed line and gives the prompt; conv goes back.
  EXPECT_EQ(Type("unfinished\x03"), "\r\ncmd:");
  EXPECT_EQ(tnc.Mode(), TncMode::kCommand);
  EXPECT_EQ(Type("conv\r"), "conv\r\n");
  EXPECT_EQ(tnc.Mode(), TncMode::kConverse);
  EXPECT_EQ(link.sent.size(), 1u);
  // The literal is split because a hex escape takes in as many hex digits as follow, and the c
  // would become part of it.
  EXPECT_EQ(Type("\x03"
                 "c w1aw\r"),
            "cmd:c w1aw\r\n*** already connected to K1ABC\r\ncmd:");
  EXPECT_EQ(Type("d\r"), "d\r\n");
  EXPECT_NE(link.log.find("disconnect\n"), std::string::npos);
  // An empty reason gives the plain DISCONNECTED message; a reason given is shown in its place.
  link.listener->Disconnected("");
  EXPECT_EQ(Take(), "*** DISCONNECTED\r\ncmd:");
}

TEST_F(BuiltinTncTest, AFailedLinkIsReportedAndTheTncGoesBackToCommandMode) {
  Connect();
  link.listener->Disconnected("retry count exceeded");
  EXPECT_EQ(Take(), "*** retry count exceeded\r\ncmd:");
  EXPECT_EQ(tnc.Mode(), TncMode::kCommand);
}

TEST_F(BuiltinTncTest, ConverseLinesLongerThanPaclenAreSplit) {
  Connect();
  const std::string line(300, 'a');
  Type(line + "\r");
  ASSERT_EQ(link.sent.size(), 3u);
  EXPECT_EQ(link.sent[0].size(), 128u);
  EXPECT_EQ(link.sent[1].size(), 128u);
  EXPECT_EQ(link.sent[2].size(), 45u);  // 44 and the CR
  EXPECT_EQ(link.AllSent(), line + "\r");
}

TEST_F(BuiltinTncTest, ConverseWithoutAConnectionSendsUnproto) {
  Type("k\r");
  Type("cq cq\r");
  // The frame goes to CQ, the unproto address in force when none has been set. The CR is part of
  // the data, the line feed belongs to the log.
  EXPECT_EQ(link.log, "unproto CQ cq cq\r\n");
}

// The sender is held back while a window of frames is outstanding, and goes on as the far
// station acknowledges them.
TEST_F(BuiltinTncTest, FlowWaitsForTheWindowAndHoldsTheSession) {
  Connect();
  // Each string is exactly one packet of 128 bytes, so it is ready to go without a CR.
  for (int i = 0; i < 10; ++i)
    Type(std::string(128, static_cast<char>('a' + i)));
  EXPECT_EQ(link.sent.size(), BuiltinTnc::kDefaultWindow);
  EXPECT_FALSE(tnc.ClearToSend());
  // Seven frames went out at first. With 5 still outstanding two more fit, which makes 9 sent and
  // the window full again; the tenth has to wait.
  link.outstanding = 5;
  tnc.Poll();
  EXPECT_EQ(link.sent.size(), 9u);
  EXPECT_FALSE(tnc.ClearToSend());
  link.outstanding = 0;
  tnc.Poll();
  ASSERT_EQ(link.sent.size(), 10u);
  EXPECT_TRUE(tnc.ClearToSend());
  EXPECT_EQ(link.sent[9], std::vector<std::uint8_t>(128, 'j'));
}

TEST_F(BuiltinTncTest, TransparentPassesEveryByteAndPacketsAfterAPause) {
  Connect();
  GoTransparent();
  std::string all;
  for (int b = 0; b < 256; ++b)
    all += static_cast<char>(b);
  // The 256 values include Ctrl-C, CR and Ctrl-T, which act as controls in converse mode; here
  // they are plain data and nothing is echoed.
  EXPECT_EQ(Type(all), "");
  EXPECT_EQ(link.sent.size(), 2u);  // two whole packets; a pause sends a part one
  Type("\x01\x02\x03");
  // Three bytes do not fill a packet, so the TNC sets a time at which it sends them anyway. The
  // last of them is a Ctrl-C, taken as data because no silence came before it.
  EXPECT_EQ(tnc.NextDeadline(), clock.Now() + BuiltinTnc::kPacketTimeMs);
  Wait(BuiltinTnc::kPacketTimeMs);
  EXPECT_EQ(link.AllSent(), all + "\x01\x02\x03");
  std::vector<std::uint8_t> binary{0x03, 0x03, 0x03, 0x0D, 0x14, 0x00};
  link.listener->Received(binary);
  // The length is given because the data ends in a zero byte, where a plain C string would stop.
  EXPECT_EQ(Take(), std::string("\x03\x03\x03\r\x14\0", 6));
  EXPECT_EQ(tnc.Mode(), TncMode::kTransparent);
}

// Only three Ctrl-C with silence before and after end transparent mode; held Ctrl-C that turn
// out to be data go on in their place.
TEST_F(BuiltinTncTest, TransparentEndsOnlyOnGuardedCtrlC) {
  struct Row {
    const char* name;
    std::vector<std::pair<tnc::Millis, std::string>> steps;  // pause, then bytes
    bool leaves;
    std::string data;  // what went to the far station
  };
  const std::string three = "\x03\x03\x03";
  const Row rows[] = {
      {"guarded", {{1000, "\x03"}, {10, "\x03"}, {10, "\x03"}, {1000, ""}}, true, ""},
      {"inside a data packet",
       {{0, "\x02\x05" + three + "xy"}, {1000, ""}},
       false,
       "\x02\x05" + three + "xy"},
      {"data follows at once", {{1000, three + "\x01"}, {1000, ""}}, false, three + "\x01"},
      {"no silence before", {{10, three}, {1000, ""}}, false, three},
      {"a fourth", {{1000, three + "\x03"}, {1000, ""}}, false, three + "\x03"},
      {"only two", {{1000, "\x03\x03"}, {1000, ""}}, false, "\x03\x03"},
  };
  for (const Row& row : rows) {
    // A new link and TNC for each row, as a row may leave transparent mode and its frames must not
    // mix with the next row's.
    ScriptedLink fresh;
    BuiltinTnc t(fresh, clock, {"N0CALL", 0});
    t.FromSession(std::vector<std::uint8_t>{'c', ' ', 'k', '1', 'a', '\r'});
    fresh.listener->Connected({"K1A", 0});
    t.FromSession(std::vector<std::uint8_t>{0x03, 't', '\r'});
    // The mode has only just been entered, so a row whose first pause is 0 or 10 ms has no silence
    // before its bytes.
    clock.Advance(5);
    for (const auto& [pause, bytes] : row.steps) {
      clock.Advance(pause);
      // Polled before the new bytes go in, so that whatever ran out during the pause is settled
      // first. A closing step of 1000 ms with no bytes is therefore just the silence after the
      // Ctrl-C.
      t.Poll();
      t.FromSession({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
    }
    EXPECT_EQ(t.Mode(), row.leaves ? TncMode::kCommand : TncMode::kTransparent) << row.name;
    EXPECT_EQ(fresh.AllSent(), row.data) << row.name;
    if (row.leaves) {
      EXPECT_TRUE(t.Output().ends_with("cmd:")) << row.name;
    }
  }
}

TEST_F(BuiltinTncTest, MonitorShowsHeardFramesInTheOneLineFormAndMheardKeepsThem) {
  // The TNC has the link report heard frames even while its own MONITOR is off, because the heard
  // list needs them.
  EXPECT_TRUE(link.monitor);
  // The two flags belong to the two relays in order: the first has repeated the frame and gets the
  // star in the monitor line, the second has not.
  ax25::HeardFrame beacon{{"K1ABC", 7},  {"CQ", 0}, {{"WIDE1", 1}, {"WIDE2", 1}},
                          {true, false}, "UI",      {'h', 'e', 'l', 'l', 'o', '\r'}};
  link.listener->Heard(beacon);
  EXPECT_EQ(Take(), "");  // heard, not shown: the monitor is off
  Type("mon on\r");
  Type("c");  // a half-typed command
  link.listener->Heard(beacon);
  // The line break in front ends the half-typed command on the screen. The next frame is printed
  // from the start of a line and has none.
  EXPECT_EQ(Take(), "\r\nK1ABC-7>CQ,WIDE1-1*,WIDE2-1: hello\r\n");
  ax25::HeardFrame sabm{{"W1AW", 0}, {"K1ABC", 0}, {}, {}, "SABM", {}};
  // 61 seconds turn 09:05:30 into 09:06:31, which lets the list show that the latest station comes
  // first. K1ABC-7 was heard twice but has one entry.
  clock.Advance(61000);
  link.listener->Heard(sabm);
  EXPECT_EQ(Take(), "W1AW>K1ABC <SABM>:\r\n");
  EXPECT_EQ(Type("\x03mh\r"),
            "mh\r\nW1AW      24/01/15 09:06:31\r\nK1ABC-7   24/01/15 09:05:30\r\ncmd:");
  // Not shown inside a connection.
  Connect();
  // MONITOR is still on here, so it is the connection that keeps the frame from being shown.
  link.listener->Heard(beacon);
  EXPECT_EQ(Take(), "");
}

}  // namespace
}  // namespace toblix::builtin_tnc
