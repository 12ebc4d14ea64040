#include "session/key_dispatcher.hpp"

#include <gtest/gtest.h>

#include "screen/session_windows.hpp"
#include "support/session_fixture.hpp"

namespace toblix::session {
namespace {

namespace keys = testing::keys;
using screen::PcKey;

TEST(DispatchCodeTest, CommandCharactersTakeThePlaceOfTheScanCode) {
  struct Case {
    std::uint8_t c, s, code;
  };
  // The loop passes scan code 0 with every ordinary key.
  for (const Case& k :
       {Case{'a', 0, 0}, Case{3, 0, 3}, Case{4, 0, 4}, Case{8, 0, 8}, Case{13, 0, 13},
        Case{15, 0, 15}, Case{20, 0, 20}, Case{23, 0, 23}, Case{25, 0, 25}, Case{27, 0, 45},
        Case{9, 0, 0}, Case{19, 0, 0}, Case{0, 59, 59}, Case{0, 3, 3}, Case{0, 15, 15},
        Case{0, 25, 25}, Case{0, 45, 45}}) {
    EXPECT_EQ(DispatchCode(k.c, k.s), k.code) << int(k.c) << "/" << int(k.s);
  }
}

class KeyDispatcherTest : public testing::SessionTest {
 protected:
  void SetMode(std::string_view mode) {
    modeWord = mode;
    state = SessionState(IsPacket(modeWord));
    port.OpenPort(1, 1200, 'N', 8, 1);
    screen::SelectTransmitWindow(console, settings, state.TransmitCursor, state.InsertMode);
  }
  void Press(PcKey key) {
    console.SetTextColour(settings.TransmitTextColour);
    dispatcher.DispatchKey(key.code, key.code == 0 ? key.scan : 0);
  }

  SessionState state{true};
  Histories histories;
  SessionActions actions;
  SessionScreen screen{services, state};
  TransmitEditor editor{services, state, histories};
  KeyDispatcher dispatcher{services, state, screen, editor, actions};
};

// Which keys each mode refuses with the error beep.
TEST_F(KeyDispatcherTest, RefusalsByMode) {
  struct Case {
    PcKey key;
    const char* mode;
    bool typeAhead;
    bool beeps;
  };
  const PcKey f5 = keys::Ext(63), f7 = keys::Ext(65), f8 = keys::Ext(66), f9 = keys::Ext(67),
              f10 = keys::Ext(68), shiftF1 = keys::Ext(84), shiftF2 = keys::Ext(85),
              ctrlF1 = keys::Ext(94), ctrlF10 = keys::Ext(103), altF1 = keys::Ext(104),
              altF10 = keys::Ext(113), f2 = keys::Ext(60), f3 = keys::Ext(61), f4 = keys::Ext(62),
              f6 = keys::Ext(64), pgUp = keys::Ext(73), altA = keys::Ext(30),
              ctrlHome = keys::Ext(119), altR = keys::Ext(19), left = keys::Ext(75),
              ctrlRight = keys::Ext(116), ctrlY{25, 0}, altMinus = keys::Ext(12),
              altBackspace = keys::Ext(14);
  const Case cases[] = {
      {f7, "amtor", false, true},
      {f8, "rtty", false, true},
      {f9, "cw", false, true},
      {f10, "ascii", false, true},
      {f7, "packet", false, false},
      {f9, "packet", false, false},
      {shiftF1, "packet", false, true},
      {shiftF2, "packet", false, true},
      {ctrlF1, "packet", false, true},
      {ctrlF10, "packet", false, true},
      {altF1, "packet", false, true},
      {altF10, "packet", false, true},
      {shiftF1, "amtor", false, false},
      {ctrlF1, "amtor", false, false},
      {altF10, "rtty", false, false},
      {f5, "packet", false, true},
      {f5, "amtor", false, true},
      {f2, "packet", true, true},
      {f3, "packet", true, true},
      {f4, "packet", true, true},
      {f7, "packet", true, true},
      {f8, "packet", true, true},
      {f6, "packet", true, false},
      {pgUp, "packet", true, false},
      {keys::kEnter, "packet", true, true},
      {altA, "packet", false, true},
      {ctrlHome, "amtor", false, true},
      {altR, "amtor", false, false},
      {left, "amtor", false, true},
      {left, "packet", false, false},
      {ctrlRight, "rtty", false, true},
      {ctrlY, "amtor", false, true},
      {keys::kAltP, "rtty", false, true},
      {altMinus, "amtor", false, true},
      {altMinus, "ascii", false, false},
      {altBackspace, "amtor", false, false},
  };
  for (const Case& c : cases) {
    SetMode(c.mode);
    state.TypeAheadActive = c.typeAhead;
    const int before = Beeps();
    Press(c.key);
    EXPECT_EQ(Beeps() - before, c.beeps ? 1 : 0)
        << "key " << int(c.key.code) << "/" << int(c.key.scan) << " in " << c.mode
        << (c.typeAhead ? " type-ahead" : "");
  }
}

TEST_F(KeyDispatcherTest, ControlBytesSentStraightToTheTnc) {
  struct Case {
    const char* mode;
    int tncType;
    PcKey key;
    std::string sent;
  };
  const Case cases[] = {
      {"amtor", 3, {23, 0}, "\x17"},
      {"ascii", 3, keys::Ext(12), "\x0C"},
      {"ascii", 4, keys::Ext(12), "\x0F"},
      {"rtty", 1, keys::Ext(12), ""},
      {"rtty", 3, keys::Ext(14), "\x0E"},
      {"ascii", 1, keys::Ext(14), ""},
      {"packet", 3, {20, 0}, "\x14\r"},
      {"packet", 3, keys::Ext(20), "\x14\r"},  // Alt-T acts as Ctrl-T
      {"packet", 3, {3, 0}, "\x03"},
  };
  for (const Case& c : cases) {
    settings.TncType = static_cast<std::int16_t>(c.tncType);
    SetMode(c.mode);
    device.sent.clear();
    Press(c.key);
    EXPECT_EQ(device.sent, c.sent) << c.mode << " " << int(c.key.code) << "/" << int(c.key.scan);
  }
}

// Switching word wrap in the middle of a line: every typed character reaches the TNC once, in
// order, and the row shows what went.
TEST_F(KeyDispatcherTest, CtrlWInTheMiddleOfALineSendsEachCharacterOnce) {
  for (const bool wrapFirst : {false, true}) {
    SetMode("packet");
    state.WordWrap = wrapFirst;
    state.CurrentLine.Clear();
    editor.Reset();
    device.sent.clear();
    Press(PcKey{'a', 0});
    Press(PcKey{'b', 0});
    Press({23, 0});  // Ctrl-W
    Press(PcKey{'c', 0});
    Press(PcKey{'d', 0});
    EXPECT_EQ(Row(19, 1, 5), "abcd ") << wrapFirst;
    Press({13, 28});
    EXPECT_EQ(device.sent, "abcd\r") << wrapFirst;
    // The next line is new text, sent whole.
    Press(PcKey{'a', 0});
    Press({13, 28});
    EXPECT_EQ(device.sent, "abcd\ra\r") << wrapFirst;
  }
}

TEST_F(KeyDispatcherTest, CtrlWChangesWordWrapOnlyInPacketMode) {
  SetMode("packet");
  Press({23, 0});
  EXPECT_FALSE(state.WordWrap);
  EXPECT_EQ(Row(23, 58, 60), "───");
  Press({23, 0});
  EXPECT_TRUE(state.WordWrap);
  EXPECT_EQ(Row(23, 58, 60), "WRP");

  SetMode("amtor");
  state.WordWrap = true;  // as if left on; AMTOR leaves it alone and sends 17h
  Press({23, 0});
  EXPECT_TRUE(state.WordWrap);
  SetMode("rtty");
  state.WordWrap = true;
  Press({23, 0});
  EXPECT_FALSE(state.WordWrap);
  EXPECT_EQ(Beeps(), 1);
}

TEST_F(KeyDispatcherTest, CtrlCOutsidePacketSendsTheNextKeyAsAPair) {
  SetMode("rtty");
  terminal.Type(keys::Char('X'));
  Press({3, 0});
  EXPECT_EQ(device.sent, "\x03X");

  // An extended key after Ctrl-C goes as 00h and leaves no scan code behind to be typed.
  device.sent.clear();
  terminal.Type(keys::kF1);
  Press({3, 0});
  EXPECT_EQ(device.sent, std::string("\x03\x00", 2));
  EXPECT_FALSE(console.KeyWaiting());
}

TEST_F(KeyDispatcherTest, CtrlCInPacketShowsTheCharacterOnItsOwnLine) {
  SetMode("packet");
  Press({3, 0});
  EXPECT_EQ(device.sent, "\x03");
  EXPECT_EQ(console.Image().At(1, 19).glyph, 0x03);
  EXPECT_EQ(state.TransmitCursor, (screen::Position{1, 2}));
}

TEST_F(KeyDispatcherTest, AltPActsAsCtrlYAndEscLeaves) {
  SetMode("packet");
  for (char ch : std::string("hello"))
    Press(keys::Char(ch));
  EXPECT_EQ(state.CurrentLine.view(), "hello");
  Press(keys::kAltP);
  EXPECT_TRUE(state.CurrentLine.empty());
  EXPECT_EQ(Row(19, 1, 5), "     ");
  EXPECT_FALSE(state.LeaveRequested);
  Press(keys::kAltX);
  EXPECT_TRUE(state.LeaveRequested);
  state.LeaveRequested = false;
  Press(keys::kEsc);
  EXPECT_TRUE(state.LeaveRequested);
}

TEST_F(KeyDispatcherTest, InsTogglesInsertModeAndTheCursorShape) {
  SetMode("amtor");
  Press(keys::Ext(82));
  EXPECT_FALSE(state.InsertMode);
  EXPECT_EQ(console.GetCursorShape(), screen::CursorShape::kBlock);
  EXPECT_EQ(Row(23, 62, 64), "───");
  Press(keys::Ext(82));
  EXPECT_TRUE(state.InsertMode);
  EXPECT_EQ(console.GetCursorShape(), screen::CursorShape::kUnderline);
}

TEST_F(KeyDispatcherTest, WiredActionsRunAndScrollKeysGetTheEditLine) {
  SetMode("packet");
  int help = 0;
  std::string scrolled;
  actions.showSessionHelp = [&] { ++help; };
  actions.transmitScrollMode = [&](std::string_view line) { scrolled = line; };
  Press(keys::kF1);
  state.CurrentLine.Assign(std::string(90, 'a'));
  Press(keys::Ext(73));
  EXPECT_EQ(help, 1);
  EXPECT_EQ(scrolled, std::string(80, 'a'));
}

// Which feature each key starts, by mode and type-ahead.
TEST_F(KeyDispatcherTest, KeysReachTheirFeatures) {
  std::string ran;
  auto note = [&](const char* name) { return [&ran, name] { ran = name; }; };
  actions.showSessionHelp = note("help");
  actions.togglePrinterEcho = note("printer");
  actions.asciiSend = note("asciiSend");
  actions.asciiCapture = note("capture");
  actions.receiveScrollMode = [&](std::string_view) { ran = "rxScroll"; };
  actions.transmitScrollMode = [&](std::string_view) { ran = "txScroll"; };
  actions.binarySend = note("yappSend");
  actions.binaryReceive = note("yappReceive");
  actions.toggleTypeAhead = note("typeAhead");
  actions.sendTypeAhead = note("sendTypeAhead");
  actions.typeAheadKey = [&](std::uint8_t, std::uint8_t code) {
    ran = "ta" + std::to_string(code);
  };
  actions.bufferSequenceSetup = note("sequenceSetup");
  actions.bufferSequenceSend = note("sequenceSend");
  actions.toggleClock = note("clock");
  actions.clockTick = note("clockTick");
  actions.sendMessageBuffer = [&](int n) { ran = "send" + std::to_string(n); };
  actions.editMessageBuffer = [&](int n) {
    ran = "edit" + std::to_string(n);
    return false;
  };
  actions.runDosShell = note("shell");
  struct Case {
    PcKey key;
    const char* mode;
    bool typeAhead;
    const char* runs;
  };
  const Case cases[] = {
      {keys::kF1, "amtor", false, "help"},
      {keys::Ext(60), "amtor", false, "printer"},
      {keys::Ext(61), "packet", false, "asciiSend"},
      {keys::Ext(62), "rtty", false, "capture"},
      {keys::Ext(64), "packet", true, "rxScroll"},
      {keys::Ext(65), "packet", false, "yappSend"},
      {keys::Ext(66), "packet", false, "yappReceive"},
      {keys::Ext(67), "packet", true, "typeAhead"},
      {keys::Ext(68), "packet", false, "sendTypeAhead"},
      {{15, 0}, "packet", false, "shell"},
      {keys::Ext(15), "amtor", false, "shell"},  // Shift-Tab acts as Ctrl-O
      {keys::Ext(84), "amtor", false, "sequenceSetup"},
      {keys::Ext(85), "cw", false, "sequenceSend"},
      {keys::Ext(88), "packet", false, "clock"},
      {{4, 0}, "amtor", false, "clockTick"},
      {keys::Ext(94), "amtor", false, "send1"},
      {keys::Ext(103), "navtex", false, "send10"},
      {keys::Ext(104), "rtty", false, "edit1"},
      {keys::Ext(113), "rtty", false, "edit10"},
      {keys::Ext(72), "packet", false, "txScroll"},
      {keys::Ext(80), "amtor", false, "txScroll"},
      {keys::Ext(71), "amtor", false, "txScroll"},  // Home without word wrap
      {keys::Ext(73), "packet", true, "txScroll"},
      {keys::Ext(81), "packet", true, "txScroll"},
      {keys::Ext(72), "packet", true, "ta72"},
      {keys::Ext(80), "packet", true, "ta80"},
      {keys::Ext(71), "packet", true, "ta71"},
      {keys::Char('q'), "packet", true, "ta0"},
      {keys::kBackspace, "packet", true, "ta8"},
      {{3, 0}, "packet", true, "ta3"},
      {keys::Ext(75), "packet", true, "ta75"},
      {keys::Ext(79), "packet", true, "ta79"},
      {keys::Ext(83), "packet", true, "ta83"},
      {keys::Ext(116), "packet", true, "ta116"},
  };
  for (const Case& c : cases) {
    SetMode(c.mode);
    state.TypeAheadActive = c.typeAhead;
    ran.clear();
    Press(c.key);
    EXPECT_EQ(ran, c.runs) << "key " << int(c.key.code) << "/" << int(c.key.scan) << " in "
                           << c.mode << (c.typeAhead ? " type-ahead" : "");
  }
  SetMode("amtor");
  Press({4, 0});
  EXPECT_TRUE(state.ClockSetRequest);
}

TEST_F(KeyDispatcherTest, HomeGoesToColumnOneBeforeItScrolls) {
  int scrolls = 0;
  actions.transmitScrollMode = [&](std::string_view) { ++scrolls; };
  SetMode("packet");
  for (char ch : std::string("abc"))
    Press(keys::Char(ch));
  Press(keys::Ext(71));
  EXPECT_EQ(scrolls, 0);
  EXPECT_EQ(state.TransmitCursor, (screen::Position{1, 1}));
  Press(keys::Ext(71));
  EXPECT_EQ(scrolls, 1);
}

// Typing carries on after sent message text; after the buffer editor the box is gone and the
// cursor is back where it stood.
TEST_F(KeyDispatcherTest, MessageBufferKeysLeaveTheEditorInPlace) {
  SetMode("amtor");
  Press(keys::Char('a'));
  actions.sendMessageBuffer = [&](int) { console.WriteText("CQ CQ\r\nde G4XYZ"); };
  Press(keys::Ext(94));
  EXPECT_EQ(state.TransmitCursor, (screen::Position{9, 2}));
  actions.bufferSequenceSend = [&] { console.WriteText(" k"); };
  Press(keys::Ext(85));
  EXPECT_EQ(state.TransmitCursor, (screen::Position{11, 2}));

  actions.editMessageBuffer = [&](int) {
    windows.OpenBox(1, 18, 80, 23, " Buffer ", 0x1F, 0x1F, 1);
    console.MoveCursor(5, 3);
    return true;
  };
  Press(keys::Ext(104));
  EXPECT_TRUE(windows.Empty());
  // An editor that opened nothing (NAVTEX) leaves the boxes below it alone.
  windows.OpenBox(10, 5, 30, 9, " under ", 0x1F, 0x1F, 1);
  actions.editMessageBuffer = [&](int) { return false; };
  Press(keys::Ext(104));
  EXPECT_FALSE(windows.Empty());
  windows.CloseBox();
  EXPECT_EQ(console.CurrentWindow(), (screen::Window{1, 19, 80, 22}));
  EXPECT_EQ(state.TransmitCursor, (screen::Position{11, 2}));
}

// Each editor's cursor is kept in one place: typing moves the TransmitCursor only; a key the
// type-ahead editor takes keeps where it left the cursor as the TypeAheadCursor and leaves the
// TransmitCursor alone.
TEST_F(KeyDispatcherTest, EachEditorKeepsItsOwnCursor) {
  SetMode("packet");
  for (char ch : std::string("abc"))
    Press(keys::Char(ch));
  EXPECT_EQ(state.TransmitCursor, (screen::Position{4, 1}));
  EXPECT_EQ(console.CursorX(), 4);
  EXPECT_EQ(state.TypeAheadCursor, (screen::Position{1, 1}));

  state.TypeAheadActive = true;
  actions.typeAheadKey = [&](std::uint8_t, std::uint8_t) { console.MoveCursor(7, 2); };
  Press(keys::Char('q'));
  EXPECT_EQ(state.TypeAheadCursor, (screen::Position{7, 2}));
  EXPECT_EQ(state.TransmitCursor, (screen::Position{4, 1}));
  EXPECT_EQ(state.CurrentLine.view(), "abc");
  EXPECT_EQ(device.sent, "");
}

}  // namespace
}  // namespace toblix::session
