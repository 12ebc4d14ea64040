/*
 * Checks how a character and scan code become one dispatch code, and what the dispatcher does with
 * a key: refuse it with a beep, send bytes to the TNC, edit the line or call a plugged-in feature.
 * The fixture builds the dispatcher, the transmit editor and the screen over one shared
 * SessionState; SetMode renews that state, opens the port and selects the transmit window, so it
 * comes before the first Press. Callbacks on a FeaturePlug take the place of features, and a fake
 * type-ahead editor gets the keyboard while its has flag is set.
 */
#include "session/key_dispatcher.hpp"

#include <gtest/gtest.h>

#include "base/pc_keys.hpp"
#include "screen/session_windows.hpp"
#include "support/fake_keyboard_editor.hpp"
#include "support/session_fixture.hpp"

namespace toblix::session {
namespace {

namespace keys = testing::keys;
namespace pc = screen::keys;
using screen::PcKey;

// Both kinds of key share one range of codes: a command character stands for itself, and with
// character 0 the scan code is used. That is how two keys come to act alike, as Ctrl-O (15) does
// with Shift-Tab (scan code 15). Esc is the one that is translated, from 27 to 45, the scan code
// of Alt-X. Other characters, such as 9 and 19, give 0 just as a letter does.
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
    // The casts make the codes print as numbers; a uint8_t would go to the stream as a character.
    EXPECT_EQ(DispatchCode(k.c, k.s), k.code) << int(k.c) << "/" << int(k.s);
  }
}

class KeyDispatcherTest : public testing::SessionTest {
 protected:
  void SetMode(std::string_view mode) {
    modeWord = mode;
    // Assigned in place, because the screen, the editor and the dispatcher were built on this
    // object. It also replaces the typed line, the cursor, word wrap and insert mode, so a test
    // that wants other values must set them after SetMode.
    state = SessionState(IsPacket(modeWord));
    port.OpenPort(1, 1200, 'N', 8, 1);
    screen::SelectTransmitWindow(console, settings, state.TransmitCursor, state.InsertMode);
  }
  void Press(PcKey key) {
    console.SetTextColour(settings.TransmitTextColour);
    // A pair such as {13, 28} for Enter is passed on as 13 and 0, the form in which the loop
    // delivers ordinary keys.
    dispatcher.DispatchKey(key.code, key.code == 0 ? key.scan : 0);
  }

  // Members are built in this order and destroyed in reverse, so state and registry must stay
  // above the objects constructed from them, and the registry outlives typeAheadPlug.
  SessionState state{true};
  Histories histories;
  FeatureRegistry registry;
  SessionScreen screen{services, state, registry};
  TransmitEditor editor{services, state, histories};
  KeyDispatcher dispatcher{services, state, screen, editor, registry};
  // The type-ahead editor's stand-in, which has the keyboard in the cases that say typeAhead.
  testing::FakeKeyboardEditor typeAhead{console, settings, state};
  FeaturePlug typeAheadPlug{registry};

  void SetUp() override { typeAheadPlug.TakesKeyboard(typeAhead); }
};

// Which keys each mode refuses with the error beep.
TEST_F(KeyDispatcherTest, RefusalsByMode) {
  struct Case {
    PcKey key;
    const char* mode;
    bool typeAhead;
    bool beeps;
  };
  const PcKey f5 = keys::Ext(pc::kF5), f7 = keys::Ext(pc::kF7), f8 = keys::Ext(pc::kF8),
              f9 = keys::Ext(pc::kF9), f10 = keys::Ext(pc::kF10), shiftF1 = keys::Ext(pc::kShiftF1),
              shiftF2 = keys::Ext(pc::kShiftF2), ctrlF1 = keys::Ext(pc::kCtrlF1),
              ctrlF10 = keys::Ext(pc::kCtrlF10), altF1 = keys::Ext(pc::kAltF1),
              altF10 = keys::Ext(pc::kAltF10), f2 = keys::Ext(pc::kF2), f3 = keys::Ext(pc::kF3),
              f4 = keys::Ext(pc::kF4), f6 = keys::Ext(pc::kF6), pgUp = keys::Ext(pc::kPgUp),
              altA = keys::Ext(30), ctrlHome = keys::Ext(119), altR = keys::Ext(pc::kAltR),
              left = keys::Ext(pc::kLeft), ctrlRight = keys::Ext(pc::kCtrlRight),
              ctrlY = keys::Code(pc::kCtrlY), altMinus = keys::Ext(pc::kAltMinus),
              altBackspace = keys::Ext(pc::kAltBackspace);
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
    typeAhead.has = c.typeAhead;
    // Beeps() adds up over the whole test, so each case looks at the difference.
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
  // The byte can depend on the TNC type: Alt-minus in ASCII sends 0Ch with type 3 and 0Fh with
  // type 4. An empty string means that the key sends nothing. In packet mode Ctrl-T goes out with
  // a carriage return, Ctrl-C without one.
  const Case cases[] = {
      {"amtor", 3, keys::Code(pc::kCtrlW), "\x17"},
      {"ascii", 3, keys::Ext(pc::kAltMinus), "\x0C"},
      {"ascii", 4, keys::Ext(pc::kAltMinus), "\x0F"},
      {"rtty", 1, keys::Ext(pc::kAltMinus), ""},
      {"rtty", 3, keys::Ext(pc::kAltBackspace), "\x0E"},
      {"ascii", 1, keys::Ext(pc::kAltBackspace), ""},
      {"packet", 3, keys::Code(pc::kCtrlT), "\x14\r"},
      {"packet", 3, keys::Ext(20), "\x14\r"},  // Alt-T acts as Ctrl-T
      {"packet", 3, keys::Code(pc::kCtrlC), "\x03"},
  };
  for (const Case& c : cases) {
    settings.TncType = static_cast<std::int16_t>(c.tncType);
    SetMode(c.mode);
    // Cleared after SetMode, so that nothing sent while the port opens is counted as the key's.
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
    // SetMode renews the state but does not touch the editor, so anything the editor itself
    // remembers of the last round's line has to be dropped here.
    editor.Reset();
    device.sent.clear();
    Press(PcKey{'a', 0});
    Press(PcKey{'b', 0});
    // With word wrap on, typed text waits in CurrentLine. At the switch "ab" must neither be lost
    // nor go out a second time with the Enter, in whichever direction wrap changes.
    Press({23, 0});  // Ctrl-W
    Press(PcKey{'c', 0});
    Press(PcKey{'d', 0});
    // The blank in column 5 shows that the switch did not draw a character twice.
    EXPECT_EQ(Row(19, 1, 5), "abcd ") << wrapFirst;
    Press({13, 28});
    EXPECT_EQ(device.sent, "abcd\r") << wrapFirst;
    // The next line is new text, sent whole.
    Press(PcKey{'a', 0});
    // Word wrap stays as Ctrl-W left it, so this second line is typed entirely under the other
    // setting.
    Press({13, 28});
    EXPECT_EQ(device.sent, "abcd\ra\r") << wrapFirst;
  }
}

TEST_F(KeyDispatcherTest, CtrlWChangesWordWrapOnlyInPacketMode) {
  SetMode("packet");
  // A new packet state has word wrap on, so the first Ctrl-W turns it off.
  Press(keys::Code(pc::kCtrlW));
  EXPECT_FALSE(state.WordWrap);
  EXPECT_EQ(Row(23, 58, 60), "───");
  Press(keys::Code(pc::kCtrlW));
  EXPECT_TRUE(state.WordWrap);
  EXPECT_EQ(Row(23, 58, 60), "WRP");

  SetMode("amtor");
  state.WordWrap = true;  // as if left on; AMTOR leaves it alone and sends 17h
  Press(keys::Code(pc::kCtrlW));
  EXPECT_TRUE(state.WordWrap);
  SetMode("rtty");
  state.WordWrap = true;
  Press(keys::Code(pc::kCtrlW));
  EXPECT_FALSE(state.WordWrap);
  // In RTTY Ctrl-W still clears a wrap that is on. The count covers all four presses of this test,
  // which together gave one beep.
  EXPECT_EQ(Beeps(), 1);
}

TEST_F(KeyDispatcherTest, CtrlCOutsidePacketSendsTheNextKeyAsAPair) {
  SetMode("rtty");
  // The second key is queued beforehand, because the dispatcher reads it from the keyboard within
  // the same DispatchKey call.
  terminal.Type(keys::Char('X'));
  Press(keys::Code(pc::kCtrlC));
  EXPECT_EQ(device.sent, "\x03X");

  // An extended key after Ctrl-C goes as 00h and leaves no scan code behind to be typed.
  device.sent.clear();
  terminal.Type(keys::kF1);
  Press(keys::Code(pc::kCtrlC));
  // The length is given because the pair ends in a zero byte, where a plain literal would stop and
  // compare as one character.
  EXPECT_EQ(device.sent, std::string("\x03\x00", 2));
  EXPECT_FALSE(console.KeyWaiting());
}

TEST_F(KeyDispatcherTest, CtrlCInPacketShowsTheCharacterOnItsOwnLine) {
  SetMode("packet");
  Press(keys::Code(pc::kCtrlC));
  EXPECT_EQ(device.sent, "\x03");
  EXPECT_EQ(console.Image().At(1, 19).glyph, 0x03);
  // The cursor counts from the window's corner, so row 2 is screen row 20, the line below the
  // character.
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
  // Reset by hand, so that the next check shows the effect of Esc and not what Alt-X left behind.
  state.LeaveRequested = false;
  Press(keys::kEsc);
  EXPECT_TRUE(state.LeaveRequested);
}

TEST_F(KeyDispatcherTest, InsTogglesInsertModeAndTheCursorShape) {
  SetMode("amtor");
  Press(keys::Ext(pc::kIns));
  // A new state has insert mode on, so the first Ins turns it off. The block cursor goes with
  // overwriting and the underline with inserting, and in row 23 plain frame line then fills
  // columns 62 to 64.
  EXPECT_FALSE(state.InsertMode);
  EXPECT_EQ(console.GetCursorShape(), screen::CursorShape::kBlock);
  EXPECT_EQ(Row(23, 62, 64), "───");
  Press(keys::Ext(pc::kIns));
  EXPECT_TRUE(state.InsertMode);
  EXPECT_EQ(console.GetCursorShape(), screen::CursorShape::kUnderline);
}

// A feature's keys reach it while it is plugged in, and no longer once it is gone.
TEST_F(KeyDispatcherTest, PluggedKeysRunUntilTheirFeatureIsGone) {
  SetMode("packet");
  int help = 0;
  // Held by pointer so that it can be destroyed in the middle of the test; its destruction takes
  // the key out of the registry.
  auto plug = std::make_unique<FeaturePlug>(registry);
  plug->OnKey(keys::kF1.scan, [&] { ++help; });
  Press(keys::kF1);
  EXPECT_EQ(help, 1);
  plug.reset();
  Press(keys::kF1);
  EXPECT_EQ(help, 1);
  // A key whose feature is gone is ignored in silence, not refused with the error beep.
  EXPECT_EQ(Beeps(), 0);
}

// Which feature each key starts, by mode and type-ahead.
TEST_F(KeyDispatcherTest, KeysReachTheirFeatures) {
  std::string ran;
  FeaturePlug plug{registry};
  const auto note = [&](std::uint8_t key, const char* name) {
    // name is a parameter of note and ends with that call, so the callback copies the pointer. ran
    // is declared before plug and outlives it, so a reference will do.
    plug.OnKey(key, [&ran, name] { ran = name; });
  };
  note(keys::kF1.scan, "help");
  note(pc::kF2, "printer");
  note(pc::kF3, "asciiSend");
  note(pc::kF4, "capture");
  note(pc::kF6, "rxScroll");
  for (std::uint8_t key : {pc::kHome, pc::kUp, pc::kPgUp, pc::kDown, pc::kPgDn})
    note(key, "txScroll");
  note(pc::kF7, "yappSend");
  note(pc::kF8, "yappReceive");
  note(pc::kF9, "typeAhead");
  note(pc::kF10, "sendTypeAhead");
  // Records the dispatch code: Up shows as ta72, while a plain letter such as q has code 0 and
  // shows as ta0.
  typeAhead.take = [&](std::uint8_t, std::uint8_t code) { ran = "ta" + std::to_string(code); };
  note(pc::kShiftF1, "sequenceSetup");
  note(pc::kShiftF2, "sequenceSend");
  note(pc::kShiftF5, "clock");
  note(pc::kCtrlD, "clockSet");
  // One callback serves the whole range, and the distance from its first key gives the number:
  // Ctrl-F1 becomes send1 and Ctrl-F10 send10.
  plug.OnKeys(pc::kCtrlF1, pc::kCtrlF10,
              [&](std::uint8_t key) { ran = "send" + std::to_string(key - pc::kCtrlF1 + 1); });
  plug.OnKeys(pc::kAltF1, pc::kAltF10,
              [&](std::uint8_t key) { ran = "edit" + std::to_string(key - pc::kAltF1 + 1); });
  note(pc::kCtrlO, "shell");
  struct Case {
    PcKey key;
    const char* mode;
    bool typeAhead;
    const char* runs;
  };
  // With type-ahead on, Up, Down and Home go to its editor, while PgUp and PgDn still open the
  // sent lines.
  const Case cases[] = {
      {keys::kF1, "amtor", false, "help"},
      {keys::Ext(pc::kF2), "amtor", false, "printer"},
      {keys::Ext(pc::kF3), "packet", false, "asciiSend"},
      {keys::Ext(pc::kF4), "rtty", false, "capture"},
      {keys::Ext(pc::kF6), "packet", true, "rxScroll"},
      {keys::Ext(pc::kF7), "packet", false, "yappSend"},
      {keys::Ext(pc::kF8), "packet", false, "yappReceive"},
      {keys::Ext(pc::kF9), "packet", true, "typeAhead"},
      {keys::Ext(pc::kF10), "packet", false, "sendTypeAhead"},
      {keys::Code(pc::kCtrlO), "packet", false, "shell"},
      {keys::Ext(pc::kShiftTab), "amtor", false, "shell"},  // Shift-Tab acts as Ctrl-O
      {keys::Ext(pc::kShiftF1), "amtor", false, "sequenceSetup"},
      {keys::Ext(pc::kShiftF2), "cw", false, "sequenceSend"},
      {keys::Ext(pc::kShiftF5), "packet", false, "clock"},
      {keys::Code(pc::kCtrlD), "amtor", false, "clockSet"},
      {keys::Ext(pc::kCtrlF1), "amtor", false, "send1"},
      {keys::Ext(pc::kCtrlF10), "navtex", false, "send10"},
      {keys::Ext(pc::kAltF1), "rtty", false, "edit1"},
      {keys::Ext(pc::kAltF10), "rtty", false, "edit10"},
      {keys::Ext(pc::kUp), "packet", false, "txScroll"},
      {keys::Ext(pc::kDown), "amtor", false, "txScroll"},
      {keys::Ext(pc::kHome), "amtor", false, "txScroll"},  // Home without word wrap
      {keys::Ext(pc::kPgUp), "packet", true, "txScroll"},
      {keys::Ext(pc::kPgDn), "packet", true, "txScroll"},
      {keys::Ext(pc::kUp), "packet", true, "ta72"},
      {keys::Ext(pc::kDown), "packet", true, "ta80"},
      {keys::Ext(pc::kHome), "packet", true, "ta71"},
      {keys::Char('q'), "packet", true, "ta0"},
      {keys::kBackspace, "packet", true, "ta8"},
      {keys::Code(pc::kCtrlC), "packet", true, "ta3"},
      {keys::Ext(pc::kLeft), "packet", true, "ta75"},
      {keys::Ext(pc::kEnd), "packet", true, "ta79"},
      {keys::Ext(pc::kDel), "packet", true, "ta83"},
      {keys::Ext(pc::kCtrlRight), "packet", true, "ta116"},
  };
  for (const Case& c : cases) {
    SetMode(c.mode);
    typeAhead.has = c.typeAhead;
    // Cleared for each case, or a key that started nothing could pass on the name left by the one
    // before.
    ran.clear();
    Press(c.key);
    EXPECT_EQ(ran, c.runs) << "key " << int(c.key.code) << "/" << int(c.key.scan) << " in "
                           << c.mode << (c.typeAhead ? " type-ahead" : "");
  }
}

TEST_F(KeyDispatcherTest, HomeGoesToColumnOneBeforeItScrolls) {
  int scrolls = 0;
  FeaturePlug plug{registry};
  plug.OnKey(pc::kHome, [&] { ++scrolls; });
  SetMode("packet");
  for (char ch : std::string("abc"))
    Press(keys::Char(ch));
  // Three letters leave the cursor in column 4, so the first Home has somewhere to move it. The
  // second finds it in column 1 already and goes to the feature.
  Press(keys::Ext(pc::kHome));
  EXPECT_EQ(scrolls, 0);
  EXPECT_EQ(state.TransmitCursor, (screen::Position{1, 1}));
  Press(keys::Ext(pc::kHome));
  EXPECT_EQ(scrolls, 1);
}

// Typing carries on after sent message text; after the buffer editor the box is gone and the
// cursor is back where it stood.
TEST_F(KeyDispatcherTest, MessageBufferKeysLeaveTheEditorInPlace) {
  // AMTOR is used because packet mode refuses the message buffer keys.
  SetMode("amtor");
  Press(keys::Char('a'));
  FeaturePlug plug{registry};
  plug.OnKeys(pc::kCtrlF1, pc::kCtrlF10,
              [&](std::uint8_t) { console.WriteText("CQ CQ\r\nde G4XYZ"); });
  Press(keys::Ext(pc::kCtrlF1));
  // The text after the line break has 8 characters, which puts the cursor in column 9 of row 2.
  // The dispatcher must take this position over from the console, or the next typed character
  // would land on the message.
  EXPECT_EQ(state.TransmitCursor, (screen::Position{9, 2}));
  plug.OnKey(pc::kShiftF2, [&] { console.WriteText(" k"); });
  Press(keys::Ext(pc::kShiftF2));
  EXPECT_EQ(state.TransmitCursor, (screen::Position{11, 2}));

  // This callback also moves the console's cursor, but inside a box that it closes again, so the
  // TransmitCursor must stay at column 11 and not follow to (5, 3).
  plug.OnKeys(pc::kAltF1, pc::kAltF10, [&](std::uint8_t) {
    windows.OpenBox(1, 18, 80, 23, " Buffer ", 0x1F, 0x1F, 1);
    console.MoveCursor(5, 3);
    windows.CloseBox();
  });
  Press(keys::Ext(pc::kAltF1));
  EXPECT_TRUE(windows.Empty());
  EXPECT_EQ(console.CurrentWindow(), (screen::Window{1, 19, 80, 22}));
  EXPECT_EQ(state.TransmitCursor, (screen::Position{11, 2}));
}

// Each editor's cursor is kept in one place: typing moves the TransmitCursor only; a key the
// type-ahead editor takes keeps where it left the cursor as that editor's cursor and leaves the
// TransmitCursor alone.
TEST_F(KeyDispatcherTest, EachEditorKeepsItsOwnCursor) {
  SetMode("packet");
  for (char ch : std::string("abc"))
    Press(keys::Char(ch));
  EXPECT_EQ(state.TransmitCursor, (screen::Position{4, 1}));
  EXPECT_EQ(console.CursorX(), 4);
  EXPECT_EQ(typeAhead.cursor, (screen::Position{1, 1}));

  typeAhead.has = true;
  typeAhead.take = [&](std::uint8_t, std::uint8_t) { console.MoveCursor(7, 2); };
  Press(keys::Char('q'));
  EXPECT_EQ(typeAhead.cursor, (screen::Position{7, 2}));
  EXPECT_EQ(state.TransmitCursor, (screen::Position{4, 1}));
  EXPECT_EQ(state.CurrentLine.view(), "abc");
  EXPECT_EQ(device.sent, "");
}

}  // namespace
}  // namespace toblix::session
