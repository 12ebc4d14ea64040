#include "session/session.hpp"

#include <gtest/gtest.h>

#include "screen/session_windows.hpp"
#include "session/run_session.hpp"
#include "support/fake_keyboard_editor.hpp"
#include "support/session_fixture.hpp"

namespace toblix::session {
namespace {

namespace keys = testing::keys;

class SessionLoopTest : public testing::SessionTest {
 protected:
  // Runs a session in `mode`; `onWait` runs each time the loop is about to sleep.
  void RunIn(std::string_view mode, std::function<void()> onWait = {}) {
    modeWord = mode;
    terminal.OnWait(std::move(onWait));
    RunSession(services);
  }
};

TEST_F(SessionLoopTest, ModeEntryAndExitCommands) {
  struct Case {
    const char* mode;
    int tncType;
    const char* entry;
    const char* exit;
  };
  for (const Case& c :
       {Case{"packet", 1, "\r", ""}, Case{"amtor", 3, "m on\ramtor\r", "\x03xMon off\r"},
        Case{"baudot", 4, "m on\rbaudot\r", "\x03xMon off\r"}}) {
    settings.TncType = static_cast<std::int16_t>(c.tncType);
    device.sent.clear();
    terminal.Type(keys::kAltX, clock.Now() + 10);
    RunIn(c.mode);
    EXPECT_EQ(device.sent, std::string(c.entry) + c.exit) << c.mode;
    EXPECT_FALSE(device.IsOpen());
  }
}

TEST_F(SessionLoopTest, SessionStartIndicatorsAndKeyBar) {
  terminal.Type(keys::kEsc, 10);
  std::string wrp, ins, bar;
  RunIn("packet", [&] {
    wrp = Row(23, 58, 60);
    ins = Row(23, 62, 64);
    bar = Row(24, 1, 16);
  });
  EXPECT_EQ(wrp, "WRP");
  EXPECT_EQ(ins, "INS");
  EXPECT_EQ(bar, " F1-Help        ");

  screen::SelectFullScreen(console);
  console.ClearWindow();  // the main menu stands between two sessions
  terminal.Type(keys::kEsc, clock.Now() + 10);
  RunIn("amtor", [&] { wrp = Row(23, 58, 60); });
  EXPECT_NE(wrp, "WRP");
}

TEST_F(SessionLoopTest, ReceivedLinesAppearOnConsecutiveRowsAndGoToTheHistory) {
  std::vector<std::string> rows;
  bool delivered = false;
  Session session(services);
  terminal.Type(keys::kEsc, 100);
  terminal.OnWait([&] {
    if (!delivered) {
      delivered = true;
      device.Receive("first line\r\nsecond\r\n" + std::string(85, 'x'));
      terminal.WakeUp();
    } else if (rows.empty()) {
      for (int y = 3; y <= 6; ++y)
        rows.push_back(Row(y, 1, 12));
    }
  });
  session.Run();
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0], "first line  ");
  EXPECT_EQ(rows[1], "second      ");
  EXPECT_EQ(rows[2], "xxxxxxxxxxxx");  // 80 x fill the row and wrap by themselves
  EXPECT_EQ(rows[3], "xxxxx       ");
  const ReceiveHistory& history = session.GetHistories().receive;
  ASSERT_EQ(history.Count(), 3);
  EXPECT_EQ(history.Line(0).view(), "first line");
  EXPECT_EQ(history.Line(1).view(), "second");
  EXPECT_EQ(history.Line(2).view(), std::string(80, 'x'));
  EXPECT_EQ(session.State().RxLine.view(), "xxxxx");
}

TEST_F(SessionLoopTest, ABurstOfReceivedTextCostsOneRedraw) {
  int presentsAtBurst = -1;
  terminal.Type(keys::kEsc, 100);
  RunIn("packet", [&] {
    if (presentsAtBurst < 0) {
      presentsAtBurst = terminal.presents;
      device.Receive(std::string(2000, 'a'));
      terminal.WakeUp();
    }
  });
  // One present before the burst was delivered, one when the loop next waited; the rest come
  // from leaving the session.
  EXPECT_LE(terminal.presents - presentsAtBurst, 2 + 2);
}

TEST_F(SessionLoopTest, TypedCharactersGoOutAsTypedOutsidePacketMode) {
  terminal.Type(keys::Char('C'), 10);
  terminal.Type(keys::Char('Q'), 20);
  terminal.Type(keys::kEnter, 30);
  terminal.Type(keys::kEsc, 40);
  RunIn("amtor");
  EXPECT_EQ(device.sent, "m on\ramtor\rCQ\r\x03xMon off\r");
}

TEST_F(SessionLoopTest, WordWrappedPacketLineGoesOutWholeAtEnter) {
  terminal.Type("de G4XYZ");
  terminal.Type(keys::kBackspace);
  terminal.Type(keys::Char('Z'));
  terminal.Type(keys::kEnter);
  terminal.Type(keys::kEsc);
  RunIn("packet");
  EXPECT_EQ(device.sent, "\rde G4XYZ\r");
}

TEST_F(SessionLoopTest, LeavingShowsTheTncAnswerAndWaits) {
  terminal.Type(keys::kEsc, 10);
  bool answered = false;
  std::vector<std::string> rows;
  const Millis start = clock.Now();
  RunIn("amtor", [&] {
    if (!answered && device.sent.ends_with("Mon off\r")) {
      answered = true;
      device.Receive("cmd:\r\nMON OFF\r\n");
      terminal.WakeUp();
    }
  });
  EXPECT_EQ(Row(3, 1, 8), "cmd:    ");
  EXPECT_EQ(Row(4, 1, 8), "MON OFF ");
  EXPECT_GE(clock.Now() - start, kDrainTime + kAfterDrainDelay);
}

TEST_F(SessionLoopTest, FailedOpenSaysWhyAndStillRunsTheSession) {
  device.openResult = tnc::OpenResult::Failed(tnc::OpenFailure::kNotSerial, "/dev/null");
  terminal.Type(keys::kEsc, 10);
  std::string reason;
  std::string next;
  RunIn("packet", [&] {
    reason = Row(3, 1, 42);
    next = Row(4, 1, 13);
  });
  EXPECT_EQ(device.sent, "");
  EXPECT_EQ(reason, "Cannot open /dev/null: not a serial device");
  EXPECT_EQ(next, "<<<TIMEOUT>>>");  // the mode-entry CR could not go out
}

// The loss and the return of the line take a row each in the receive window, in their place
// among the TNC's text: what came before the loss above it, what came after the return below.
TEST_F(SessionLoopTest, LossAndReturnOfTheLineShowOnRowsOfTheirOwn) {
  int step = 0;
  std::vector<std::string> rows;
  Session session(services);
  terminal.Type(keys::kEsc, 100);
  terminal.OnWait([&] {
    switch (step++) {
      case 0:
        device.Receive("cmd:");
        device.linkChanges.push_back(tnc::LinkChange::kLost);
        terminal.WakeUp();
        break;
      case 1:
        device.linkChanges.push_back(tnc::LinkChange::kBack);
        device.Receive("cmd:");
        terminal.WakeUp();
        break;
      case 2:
        for (int y = 3; y <= 7; ++y)
          rows.push_back(Row(y, 1, 48));
        break;
    }
  });
  session.Run();
  const std::string blank(48, ' ');
  EXPECT_EQ(rows, (std::vector<std::string>{
                      "cmd:" + blank.substr(4), "*** TNC port lost - waiting for it to come back ",
                      "*** TNC port back" + blank.substr(17), "cmd:" + blank.substr(4), blank}));
  const ReceiveHistory& history = session.GetHistories().receive;
  ASSERT_EQ(history.Count(), 1);
  EXPECT_EQ(history.Line(0).view(), "cmd:");
  EXPECT_EQ(session.State().RxLine.view(), "cmd:");
}

TEST_F(SessionLoopTest, IdleLoopSleepsWithoutATimer) {
  terminal.Type(keys::kEsc, 60'000);
  RunIn("packet");
  // A wait with no time-out jumps straight to the key: the loop did not poll in between.
  EXPECT_LE(terminal.waits, 3);
}

TEST_F(SessionLoopTest, ReceivedTextWhileTypingAheadGivesTheKeyboardBack) {
  Session session(services);
  testing::FakeKeyboardEditor typeAhead{console, settings, session.State()};
  typeAhead.has = true;
  typeAhead.cursor = {7, 2};
  FeaturePlug plug{session.Features()};
  plug.TakesKeyboard(typeAhead);
  bool delivered = false;
  screen::Window window;
  screen::Position cursor;
  int colour = -1;
  std::string shown;
  terminal.Type(keys::kEsc, 100);
  terminal.OnWait([&] {
    if (!delivered) {
      delivered = true;
      device.Receive("hi");
      terminal.WakeUp();
    } else if (colour < 0) {
      shown = Row(3, 1, 3);
      window = console.CurrentWindow();
      cursor = {console.CursorX(), console.CursorY()};
      colour = console.TextAttribute() & 0x0F;
    }
  });
  session.Run();
  EXPECT_EQ(shown, "hi ");
  EXPECT_EQ(window, (screen::Window{1, 19, 80, 22}));
  EXPECT_EQ(cursor, (screen::Position{7, 2}));
  EXPECT_EQ(colour, settings.HighLightTextColour);
}

// The printer echo and then the capture get each byte as it came, before it is shown; a box
// of theirs does not move where the text goes.
TEST_F(SessionLoopTest, PrinterEchoAndCaptureSeeEachByteFirst) {
  Session session(services);
  std::string seen;
  const bool on = true, off = false;
  FeaturePlug printer(session.Features());
  printer.TapsReceivedBytes(on, [&](std::uint8_t b) {
    seen += 'P';
    seen += static_cast<char>(b);
  });
  FeaturePlug capture(session.Features());
  capture.TapsReceivedBytes(on, [&](std::uint8_t b) {
    seen += 'C';
    seen += static_cast<char>(b);
    seen += static_cast<char>('0' + session.State().RxLine.size());
    console.MoveCursor(40, 10);  // as a fault box would leave it
  });
  FeaturePlug stopped(session.Features());
  stopped.TapsReceivedBytes(off, [&](std::uint8_t) { seen += '!'; });
  bool delivered = false;
  std::vector<std::string> rows;
  terminal.Type(keys::kEsc, 100);
  terminal.OnWait([&] {
    if (!delivered) {
      delivered = true;
      device.Receive("ab\r\nc");
      terminal.WakeUp();
    } else if (rows.empty()) {
      rows = {Row(3, 1, 3), Row(4, 1, 3)};
    }
  });
  session.Run();
  EXPECT_EQ(seen, "PaCa0PbCb1P\rC\r2P\nC\n0PcCc0");
  EXPECT_EQ(rows, (std::vector<std::string>{"ab ", "c  "}));
}

// While an ASCII send is open, each pass without a key pumps it before one received byte is
// handled; the clock is refreshed only on passes that received nothing.
TEST_F(SessionLoopTest, AsciiSendPumpAndClockKeepToTheirPasses) {
  Session session(services);
  std::string pumpedAt;  // RxLine's length at each pump
  const bool pumping = true;
  FeaturePlug sender(session.Features());
  sender.Pumps(pumping, [&] {
    pumpedAt += static_cast<char>('0' + session.State().RxLine.size());
    return false;  // the file is out: keys are taken as they come
  });
  bool delivered = false;
  terminal.Type(keys::kEsc, 100);
  terminal.OnWait([&] {
    if (delivered) return;
    delivered = true;
    device.Receive("abc");
    terminal.WakeUp();
  });
  session.Run();
  EXPECT_NE(pumpedAt.find("0123"), std::string::npos) << pumpedAt;

  // While the send has more to go, every pass pumps it and keys wait (Esc leaves only after),
  // and what arrived meanwhile is taken whole, so an echoing TNC never finds the ring full.
  Session sending(services);
  int blocks = 0;
  bool drained = false;
  FeaturePlug longSend(sending.Features());
  longSend.Pumps(pumping, [&] {
    if (++blocks == 1) {
      terminal.Type(keys::kEsc);
      device.Receive(std::string(2 * kReceiveRun, 'e'));
    }
    if (blocks == 2) drained = port.Ring().Empty();
    return blocks < 4;
  });
  sending.Run();
  EXPECT_EQ(blocks, 4);
  EXPECT_TRUE(drained);

  Session clocked(services);
  int ticks = 0;
  bool tickWithBytesWaiting = false;
  FeaturePlug shownClock(clocked.Features());
  shownClock.OnIdle([] { return true; },
                    [&] {
                      ++ticks;
                      tickWithBytesWaiting |= !port.Ring().Empty();
                    },
                    [] { return Millis{1000}; });
  delivered = false;
  terminal.Type(keys::kEsc, clock.Now() + 100);
  terminal.OnWait([&] {
    if (delivered) return;
    delivered = true;
    device.Receive(std::string(3 * kReceiveRun, 'x'));
    terminal.WakeUp();
  });
  clocked.Run();
  EXPECT_GT(ticks, 0);
  EXPECT_FALSE(tickWithBytesWaiting);
}

// A feature is made once the session has started and is torn down on every way out: both
// leaving keys, and a termination signal that unwinds the session mid-loop.
TEST_F(SessionLoopTest, FeaturesAreTornDownOnEveryWayOut) {
  struct Recorder : SessionFeature {
    Recorder(std::string& log, SessionContext& context) : log_(log), port_(context.services.port) {
      log_ += port_.IsOpen() ? "made-open " : "made-closed ";
    }
    ~Recorder() override { log_ += port_.IsOpen() ? "gone-open" : "gone-closed"; }
    std::string& log_;
    tnc::SerialPort& port_;
  };
  std::string log;
  const FeatureFactories features{
      [&](SessionContext& context) { return std::make_unique<Recorder>(log, context); }};

  for (screen::PcKey leave : {keys::kEsc, keys::kAltX}) {
    log.clear();
    terminal.Type(leave, clock.Now() + 10);
    RunSession(services, features);
    EXPECT_EQ(log, "made-open gone-open") << int(leave.scan);
    EXPECT_FALSE(device.IsOpen());
  }

  log.clear();
  terminal.OnWait([&] {
    if (!log.empty()) terminal.terminationSignal = 15;
  });
  std::optional<int> signal;
  try {
    RunSession(services, features);
  } catch (const screen::TerminationRequested& ended) {
    signal = ended.signal;
  }
  EXPECT_EQ(signal, 15);
  EXPECT_EQ(log, "made-open gone-open");
}

// A held Alt key's bar falls due between two regular looks at the shift state (a modal help
// page took 30 ms): the loop looks at that moment instead of spinning until the next look.
TEST_F(SessionLoopTest, KeyBarDueBetweenShiftLooksNeitherSpinsNorWaits) {
  modeWord.Assign("amtor");
  terminal.seesModifiers = true;
  terminal.shift.alt = true;
  Session session(services);
  FeaturePlug help(session.Features());
  help.OnKey(keys::kF1.scan, [&] { clock.Advance(30); });
  terminal.Type(keys::kF1, 900);
  int waits = 0;
  bool leaving = false;
  std::string barAtDue;
  terminal.OnWait([&] {
    if (barAtDue.empty() && clock.Now() >= kModifierHoldTime) barAtDue = Row(24, 1, 8);
    if (!leaving && (++waits == 200 || clock.Now() >= 1200)) {
      leaving = true;  // in virtual time a spin would never end by itself
      terminal.Type(keys::kEsc, clock.Now());
    }
  });
  session.Run();
  EXPECT_LT(waits, 60);
  EXPECT_NE(barAtDue, " F1-Help");  // the Alt bar shows from the hold time on
}

}  // namespace
}  // namespace toblix::session
