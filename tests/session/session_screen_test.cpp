// The session screen's fixed rows checked as text and, where colour is the point, as
// attributes: frames, separator and indicator slots, the five key bars, the state slots and
// the Alt and Ctrl bars that follow a held modifier on the virtual clock.
#include "session/session_screen.hpp"
#include "session/feature_registry.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <set>
#include <string>

#include "app/session_key_bar.hpp"
#include "screen/direct_screen.hpp"
#include "screen/send_timeout_report.hpp"
#include "screen/session_windows.hpp"
#include "screen/window_stack.hpp"
#include "support/console_fixture.hpp"
#include "support/fake_keyboard_editor.hpp"
#include "tnc/serial_port.hpp"
#include "type_ahead/type_ahead.hpp"

namespace toblix::session {
namespace {

using screen::CursorShape;
using screen::MakeAttribute;

// Stands in for the serial hardware: opening fails with kNoSuchDevice and each send reports a
// time-out, so the port in the fixture can be built without a TNC. The RxRing is left untouched,
// so no received bytes come from here.
class NoDevice : public tnc::SerialDevice {
 public:
  tnc::OpenResult Open(int, const tnc::LineParameters&, tnc::RxRing&) override {
    return tnc::OpenResult::Failed(tnc::OpenFailure::kNoSuchDevice, "/dev/ttyS0");
  }
  void Close() override {}
  tnc::SendResult Send(std::uint8_t, Millis) override { return tnc::SendResult::kTimedOut; }
};

// Takes a string rather than a char because the line glyphs are several bytes long in UTF-8. n
// counts glyphs, not bytes; zero or less gives an empty string.
std::string Repeat(std::string_view glyph, int n) {
  std::string out;
  for (int i = 0; i < n; ++i)
    out += glyph;
  return out;
}

// Counts bytes, so it fits plain ASCII rows such as the key bars but not rows holding line glyphs.
// A text longer than 80 would be cut without a word.
std::string Padded(std::string text) {
  text.resize(80, ' ');
  return text;
}

// 79 characters long, trailing blank included; column 80 is added by Padded. The column numbers
// used in the tests below are 1-based positions in this text: F3 starts at 17 and its "Snd" at 26.
const std::string kSessionRow24 =
    " F1-Help        F3-Ascii Snd      F5-Zoom       F7-Bin Snd     F9-Type Buff On ";
const std::string kSessionRow25 =
    " F2-Print On    F4-Ascii Rec      F6-Toggle     F8-Bin Rec     F10-Snd Buff On ";

// The Alt and Ctrl texts differ in length: 78 characters for row 24 and 79 for row 25, where F10
// needs the extra room. The tests take the start of the blank tail from these lengths, so the
// trailing blanks count.
const std::string kAltRow24 =
    "  F1-Buffer 1     F3-Buffer 3     F5-Buffer 5     F7-Buffer 7     F9-Buffer 9 ";
const std::string kAltRow25 =
    "  F2-Buffer 2     F4-Buffer 4     F6-Buffer 6     F8-Buffer 8     F10-Buffer 10";
const std::string kCtrlRow24 =
    "F1-Snd Buff 1   F3-Snd Buff 3   F5-Snd Buff 5   F7-Snd Buff 7   F9-Snd Buff 9 ";
const std::string kCtrlRow25 =
    "F2-Snd Buff 2   F4-Snd Buff 4   F6-Snd Buff 6   F8-Snd Buff 8   F10-Snd Buff 10";

// Member order matters here: port is built from device and timeouts, services from the members
// above it, and layout from services, state and registry. Destruction runs the other way, so
// typeAheadPlug goes before the registry it was made with.
class SessionScreenTest : public testing::ConsoleTest {
 protected:
  config::Settings settings;
  screen::WindowStack windows{console};
  NoDevice device;
  screen::ConsoleTimeoutReport timeouts{console};
  tnc::SerialPort port{device, timeouts};
  // Declared before services, which is built with it. ModifierBarTest assigns a new word to it
  // later and expects layout to follow.
  ModeWord mode{"amtor"};
  const KeyBarLabels keyBar = app::SessionKeyBar();
  SessionServices services{console, windows, settings, port, mode, keyBar};
  SessionState state{false};
  FeatureRegistry registry;
  SessionScreen layout{services, state, registry};
  // The type-ahead editor's stand-in, which has the keyboard while its `has` is set.
  testing::FakeKeyboardEditor typeAhead{console, settings, state};
  FeaturePlug typeAheadPlug{registry};

  void SetUp() override {
    typeAheadPlug.TakesKeyboard(typeAhead);
    state.TransmitCursor = {5, 2};
    screen::SelectFullScreen(console);
    console.SetTextBackground(settings.BackgroundColour);
  }

  // The masks keep a setting inside its part of the attribute byte: four bits of foreground, three
  // of background. Foreground 14 on background 1 gives 0x1E, and shifting that right by 4 yields
  // the background again, as several checks do.
  std::uint8_t Attr(int fg, int bg) const { return MakeAttribute(fg & 15, bg & 7); }
  std::uint8_t BarAttr(int fg) const { return Attr(fg, settings.MenuBackgroundColour); }
  std::uint8_t PlainAttr(int fg) const { return Attr(fg, settings.BackgroundColour); }

  // Checks all that a drawing call has to hand back to the typist: window, cursor place and shape,
  // and text colour. A routine that draws elsewhere and forgets one of them would send the next
  // typed character to the wrong place or in the wrong colour.
  void ExpectTransmitWindowCurrent(CursorShape shape) {
    EXPECT_EQ(console.CurrentWindow(), (screen::Window{1, 19, 80, 22}));
    EXPECT_EQ(console.Cursor(), (screen::CursorState{5, 20, shape}));
    EXPECT_EQ(console.TextAttribute(), PlainAttr(settings.TransmitTextColour));
  }

  // One pass of the modifier rule with the keys as given, at a virtual time.
  void Pass(Millis at, bool alt, bool ctrl) {
    // The time given is absolute, so the clock moves by the difference: from 1200, a pass at 1300
    // advances it by 100. Clock and keys are both set before the rule runs, as it reads them in
    // that call.
    clock.Advance(at - clock.Now());
    terminal.shift.alt = alt;
    terminal.shift.ctrl = ctrl;
    layout.UpdateKeyBarForModifiers();
  }
};

TEST_F(SessionScreenTest, FrameLinesFillTheRowWithTheirTitle) {
  using Draw = void (*)(screen::TextConsole&, const config::Settings&, bool);
  struct Case {
    Draw draw;
    int row;
    std::string title;
  };
  const Case cases[] = {{DrawReceiveFrame, 2, "[ Receive Window ]"},
                        {DrawTransmitFrame, 18, "[ Transmit Window ]"},
                        {DrawTypeAheadFrame, 18, "[ Type Ahead Window ]"}};
  // A marker on the top row: a write that ran past the end of a line and scrolled the screen would
  // carry it away.
  console.MoveCursor(1, 1);
  console.WriteText("top");
  for (const Case& c : cases) {
    // The inactive frame is drawn over the active one on the same row, so each double line glyph
    // has to be replaced, not just the title.
    for (bool active : {true, false}) {
      SCOPED_TRACE(c.title + (active ? " active" : " inactive"));
      const std::string line = active ? "═" : "─";
      // Last column of the title. "[ Receive Window ]" has 18 characters, so it covers columns 5
      // to 22 and 80 - 22 = 58 line glyphs follow. Byte length equals column count because the
      // titles are plain ASCII.
      const int titleEnd = 4 + static_cast<int>(c.title.size());
      c.draw(console, settings, active);
      EXPECT_EQ(Row(c.row), Repeat(line, 4) + c.title + Repeat(line, 80 - titleEnd));
      // Both ends of each line run, where an off-by-one in the colouring would show; the title's
      // own ends are checked next.
      for (int x : {1, 4, titleEnd + 1, 80})
        EXPECT_EQ(AttrAt(x, c.row), PlainAttr(settings.Seperator)) << x;
      for (int x : {5, titleEnd})
        EXPECT_EQ(AttrAt(x, c.row), PlainAttr(settings.IndicatorTextColour)) << x;
    }
  }
  EXPECT_EQ(Row(1, 1, 3), "top");  // nothing scrolled
}

TEST_F(SessionScreenTest, SeparatorLineIsEightySingleLines) {
  DrawSeparatorLine(console, settings);
  EXPECT_EQ(Row(23), Repeat("─", 80));
  // Column 58 is where the WRP indicator goes, so the bare line must have its colour there too.
  for (int x : {1, 58, 80})
    EXPECT_EQ(AttrAt(x, 23), PlainAttr(settings.Seperator));
}

TEST_F(SessionScreenTest, KeyBarTextsFillTheirColumnsAndNeverScroll) {
  struct Case {
    std::string name;
    std::function<void()> draw;
    std::string row24;
    std::string row25;
  };
  const Case cases[] = {
      {"session", [&] { DrawSessionKeyBar(console, settings, keyBar, mode); }, kSessionRow24,
       kSessionRow25},
      {"menu", [&] { DrawMenuKeyBar(console, settings, keyBar); }, kSessionRow24, kSessionRow25},
      {"scroll",
       [&] {
         DrawModeKeyBar(console, settings, keyBar, {5, 6});
       },
       kSessionRow24, kSessionRow25},
      {"alt", [&] { DrawAltKeyBar(console, settings, keyBar); }, kAltRow24, kAltRow25},
      {"ctrl", [&] { DrawCtrlKeyBar(console, settings, keyBar); }, kCtrlRow24, kCtrlRow25},
  };
  // Row 25 is the bottom of the screen, where filling column 80 could scroll everything up; this
  // marker on row 1 would then be gone.
  console.MoveCursor(1, 1);
  console.WriteText("top");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Leftovers of a longer earlier text must not survive the redraw.
    DirectWrite(console, 1, 24, 15, 0, std::string(80, 'x'));
    DirectWrite(console, 1, 25, 15, 0, std::string(80, 'x'));
    c.draw();
    EXPECT_EQ(Row(24), Padded(c.row24));
    EXPECT_EQ(Row(25), Padded(c.row25));
    for (int y : {24, 25}) {
      // Covers the cells after the bar's text, which Row shows as mere blanks whatever their
      // colour. For a 79-character text that is column 80, for a 78-character one columns 79 and
      // 80.
      for (int x = static_cast<int>((y == 24 ? c.row24 : c.row25).size()) + 1; x <= 80; ++x)
        EXPECT_EQ(AttrAt(x, y) >> 4, settings.MenuBackgroundColour & 7) << x << "," << y;
    }
    // The bar has a background of its own; the console must be back on the screen's background, or
    // text written next would take on the bar's.
    EXPECT_EQ(console.TextAttribute() >> 4, settings.BackgroundColour & 7);
  }
  EXPECT_EQ(Row(1, 1, 3), "top");
}

// Where each session-bar key's name and label start, for the greying checks.
struct KeyPlace {
  int key;
  int nameX;
  int labelX;
  int row;
};
// For F1 and F2 the name's place includes the blank in column 1, so the name's colour has to start
// there. F10 has a three-letter name, which puts its label at 64 + 3 = 67 instead of 66.
constexpr KeyPlace kSessionKeys[] = {
    {1, 1, 4, 24},   {2, 1, 4, 25},   {3, 17, 19, 24}, {4, 17, 19, 25}, {5, 35, 37, 24},
    {6, 35, 37, 25}, {7, 49, 51, 24}, {8, 49, 51, 25}, {9, 64, 66, 24}, {10, 64, 67, 25}};

TEST_F(SessionScreenTest, SessionAndMenuBarsGreyWhatCannotBeUsed) {
  struct Case {
    std::string name;
    std::function<void()> draw;
    std::set<int> usable;
  };
  // F5 is absent here and from the packet set as well: it lights up when DrawModeKeyBar is told
  // to. Packet adds the keys 7 to 10.
  const std::set<int> always = {1, 2, 3, 4, 6};
  const Case cases[] = {
      {"amtor session", [&] { DrawSessionKeyBar(console, settings, keyBar, ModeWord("amtor")); },
       always},
      {"Packet is not packet",
       [&] { DrawSessionKeyBar(console, settings, keyBar, ModeWord("Packet")); }, always},
      {"packet session",
       [&] { DrawSessionKeyBar(console, settings, keyBar, ModeWord("packet")); },
       {1, 2, 3, 4, 6, 7, 8, 9, 10}},
      {"menu", [&] { DrawMenuKeyBar(console, settings, keyBar); }, {1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.draw();
    for (const KeyPlace& k : kSessionKeys) {
      const bool usable = c.usable.count(k.key) > 0;
      // A usable key has two colours, one for its name and one for its label, while a greyed key
      // has the same colour for both. One cell of each part is enough to tell the cases apart.
      EXPECT_EQ(AttrAt(k.nameX, k.row),
                BarAttr(usable ? settings.HighLight : settings.NonSelectableColour))
          << "F" << k.key;
      EXPECT_EQ(AttrAt(k.labelX, k.row),
                BarAttr(usable ? settings.MenText : settings.NonSelectableColour))
          << "F" << k.key;
    }
  }
}

TEST_F(SessionScreenTest, ScrollBarLeavesOnlyZoomAndToggleUsable) {
  // The list names the keys to light on an otherwise greyed bar.
  DrawModeKeyBar(console, settings, keyBar, {5, 6});
  for (const KeyPlace& k : kSessionKeys) {
    if (k.key == 5 || k.key == 6) continue;
    EXPECT_EQ(AttrAt(k.nameX, k.row), BarAttr(settings.NonSelectableColour)) << "F" << k.key;
    EXPECT_EQ(AttrAt(k.labelX, k.row), BarAttr(settings.NonSelectableColour)) << "F" << k.key;
  }
  // F5 and F6 stand above each other in column 35, so one column serves both rows.
  for (int row : {24, 25})
    EXPECT_EQ(AttrAt(35, row), BarAttr(settings.HighLight));
  for (int x = 37; x <= 41; ++x)
    EXPECT_EQ(AttrAt(x, 24), BarAttr(settings.MenText)) << x;  // "-Zoom"
  // The cell right after "-Zoom" stays grey: the lit label covers just its own five cells, 37 to
  // 41, and not the padding up to the next key. For "-Toggle" below the lit cells end at 43.
  EXPECT_EQ(AttrAt(42, 24), BarAttr(settings.NonSelectableColour));
  for (int x = 37; x <= 43; ++x)
    EXPECT_EQ(AttrAt(x, 25), BarAttr(settings.MenText)) << x;  // "-Toggle"
  EXPECT_EQ(AttrAt(44, 25), BarAttr(settings.NonSelectableColour));
}

// The bar draws whatever labels it is given: each padded or cut to its place, greyed by its
// use, the slot's idle text taken from it, and a key nobody labelled left blank.
TEST_F(SessionScreenTest, TheBarsShowTheLabelsTheyAreGiven) {
  // Each entry tries one rule: a short label, one too long, one with a state slot, one usable in
  // its mode, and one for another bar. F2, F5 and F7 to F10 have no session entry and must come
  // out blank.
  constexpr KeyLabel kGiven[] = {
      {KeyBar::kSession, 1, "-Short"},
      {KeyBar::kSession, 3, "-A label far too long for its place", KeyUse::kPacket},
      {KeyBar::kSession, 4, "-Slot Abc"},
      {KeyBar::kSession, 6, "-Inside", KeyUse::kInItsMode},
      {KeyBar::kAlt, 2, "-Alt two"}};
  const KeyBarLabels given{kGiven};
  DrawSessionKeyBar(console, settings, given, ModeWord("amtor"));
  // F3's label may run from column 19 to 34, the last before F5's place, so it is cut to 16
  // characters: "-A label far too".
  EXPECT_EQ(Row(24), Padded(" F1-Short       F3-A label far too"));
  EXPECT_EQ(Row(25), Padded("                F4-Slot Abc       F6-Inside"));
  EXPECT_EQ(AttrAt(19, 24), BarAttr(settings.NonSelectableColour));  // packet only
  EXPECT_EQ(AttrAt(37, 25), BarAttr(settings.NonSelectableColour));  // only in its mode
  EXPECT_EQ(AttrAt(30, 25), BarAttr(settings.MenText));              // the padding
  // The slot is given as key 4, six cells into its label. That label starts in column 19 with the
  // dash, so the state text takes columns 25 to 27.
  MarkStateSlot(console, settings, given, StateSlot{4, 6}, true);
  EXPECT_EQ(Row(25, 19, 28), "-Slot Off ");
  MarkStateSlot(console, settings, given, StateSlot{4, 6}, false);
  EXPECT_EQ(Row(25, 19, 28), "-Slot Abc ");

  // The same F6 that the session bar greyed above is usable once its key is in the list.
  DrawModeKeyBar(console, settings, given, {6});
  EXPECT_EQ(AttrAt(37, 25), BarAttr(settings.MenText));
  EXPECT_EQ(AttrAt(44, 25), BarAttr(settings.NonSelectableColour));  // written unpadded

  // Just one Alt label was given, for F2, so row 24 must be entirely blank and no session label
  // may show through.
  DrawAltKeyBar(console, settings, given);
  EXPECT_EQ(Row(24), Padded(""));
  EXPECT_EQ(Row(25), Padded("  F2-Alt two"));
}

TEST_F(SessionScreenTest, AltAndCtrlBarsShowEveryKeyUsable) {
  for (auto draw : {DrawAltKeyBar, DrawCtrlKeyBar}) {
    draw(console, settings, keyBar);
    for (int y : {24, 25}) {
      const std::string row = Row(y);
      for (int x = 1; x <= 78; ++x) {
        if (row[static_cast<std::size_t>(x - 1)] == ' ') continue;
        // Tells name cells from label cells: the F itself, the character after it, and the 0 that
        // ends "F10". Without the last test that 0 would be expected in the label colour. It works
        // because the labels hold no capital F. The x guards keep the index from dropping below
        // the start of the row.
        const bool name = row[static_cast<std::size_t>(x - 1)] == 'F' ||
                          (x > 1 && row[static_cast<std::size_t>(x - 2)] == 'F') ||
                          (x > 2 && row.compare(static_cast<std::size_t>(x - 3), 3, "F10") == 0);
        EXPECT_EQ(AttrAt(x, y), BarAttr(name ? settings.HighLight : settings.MenText))
            << x << "," << y;
      }
    }
  }
}

TEST_F(SessionScreenTest, StateSlotsShowOffWhileRunningAndTheirTextWhenIdle) {
  struct Case {
    StateSlot slot;
    int x;
    int y;
    std::string idle;
  };
  // Each x is the label's start plus the slot's offset: "-Ascii Snd" starts at 19 and its last
  // word 7 cells on, at 26. The idle "On " carries a blank so that it covers all three letters of
  // "Off".
  const Case cases[] = {
      {printer::kPrinterEchoSlot, 11, 25, "On "},    {transfer::kAsciiSendSlot, 26, 24, "Snd"},
      {transfer::kAsciiReceiveSlot, 26, 25, "Rec"},  {transfer::kBinarySendSlot, 56, 24, "Snd"},
      {transfer::kBinaryReceiveSlot, 56, 25, "Rec"}, {kTypeAheadSlot, 77, 24, "On "}};
  // The packet bar is used because F7, F8 and F9 are greyed in the amtor one, while an idle slot
  // is expected in the normal label colour.
  DrawSessionKeyBar(console, settings, keyBar, ModeWord("packet"));
  const std::string row24 = Row(24);
  const std::string row25 = Row(25);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.idle + " at " + std::to_string(c.x));
    MarkStateSlot(console, settings, keyBar, c.slot, true);
    EXPECT_EQ(Row(c.y, c.x, c.x + 2), "Off");
    for (int x = c.x; x < c.x + 3; ++x)
      EXPECT_EQ(AttrAt(x, c.y),
                Attr(settings.SelectedItemTextColour, settings.SelectedItemBackground));
    EXPECT_EQ(console.TextAttribute() >> 4, settings.BackgroundColour & 7);
    MarkStateSlot(console, settings, keyBar, c.slot, false);
    EXPECT_EQ(Row(c.y, c.x, c.x + 2), c.idle);
    EXPECT_EQ(AttrAt(c.x, c.y), BarAttr(settings.MenText));
  }
  // Idle slots are exactly what the bar drew.
  EXPECT_EQ(Row(24), row24);
  EXPECT_EQ(Row(25), row25);
}

TEST_F(SessionScreenTest, RemarkStateSlotsMarksRunningFeaturesAndReturnsTheKeyboard) {
  DrawSessionKeyBar(console, settings, keyBar, mode);
  // Captured by reference below, so the same predicate can change its answer between two calls of
  // RemarkStateSlots. It is declared before plug and so outlives it.
  bool sending = false;
  FeaturePlug plug{registry};
  plug.MarksSlotWhileRunning(printer::kPrinterEchoSlot, [] { return true; });
  plug.MarksSlotWhileRunning(transfer::kAsciiReceiveSlot, [] { return true; });
  plug.MarksSlotWhileRunning(transfer::kAsciiSendSlot, [&] { return sending; });
  plug.MarksSlotWhileRunning(kTypeAheadSlot, [&] { return typeAhead.has; });
  // Asks each registered predicate and marks its slot, then gives the keyboard back to the window
  // that owns it, here the transmit window since typeAhead.has is not set.
  layout.RemarkStateSlots();
  EXPECT_EQ(Row(25, 11, 13), "Off");
  EXPECT_EQ(Row(25, 26, 28), "Off");
  EXPECT_EQ(Row(24, 26, 28), "Snd");
  EXPECT_EQ(Row(24, 77, 79), "On ");
  ExpectTransmitWindowCurrent(CursorShape::kUnderline);

  // In type-ahead mode the keyboard belongs to the type-ahead window.
  sending = true;
  typeAhead.has = true;
  typeAhead.cursor = {7, 3};
  layout.RemarkStateSlots();
  EXPECT_EQ(Row(24, 26, 28), "Off");
  EXPECT_EQ(Row(24, 77, 79), "Off");
  EXPECT_EQ(console.CurrentWindow(), (screen::Window{1, 19, 80, 22}));
  EXPECT_EQ(console.Cursor(), (screen::CursorState{7, 21, CursorShape::kUnderline}));
  EXPECT_EQ(console.TextAttribute(), PlainAttr(settings.HighLightTextColour));
}

TEST_F(SessionScreenTest, ToggleInsertTwiceRestoresInsAndTheUnderlineCursor) {
  DrawSeparatorLine(console, settings);
  // DrawSeparatorLine draws the bare line, so the indicator for the insert mode already in force
  // is put there by hand.
  DirectWrite(console, 62, 23, settings.IndicatorTextColour, settings.BackgroundColour, "INS");
  layout.ToggleInsert();
  EXPECT_FALSE(state.InsertMode);
  EXPECT_EQ(Row(23), Repeat("─", 80));
  EXPECT_EQ(AttrAt(62, 23), PlainAttr(settings.Seperator));
  // Insert mode off shows as a block cursor, on as an underline.
  ExpectTransmitWindowCurrent(CursorShape::kBlock);
  layout.ToggleInsert();
  EXPECT_TRUE(state.InsertMode);
  // Columns 58 to 68 hold four glyphs, INS in 62 to 64, and four more, so the neighbouring slots
  // are seen to be untouched.
  EXPECT_EQ(Row(23, 58, 68), "────INS────");
  EXPECT_EQ(AttrAt(62, 23), PlainAttr(settings.IndicatorTextColour));
  ExpectTransmitWindowCurrent(CursorShape::kUnderline);

  // In type-ahead mode the keyboard goes back to the type-ahead window.
  typeAhead.has = true;
  typeAhead.cursor = {7, 3};
  layout.ToggleInsert();
  EXPECT_EQ(console.CurrentWindow(), (screen::Window{1, 19, 80, 22}));
  EXPECT_EQ(console.Cursor(), (screen::CursorState{7, 21, CursorShape::kBlock}));
  EXPECT_EQ(console.TextAttribute(), PlainAttr(settings.HighLightTextColour));
}

TEST_F(SessionScreenTest, ToggleWordWrapShowsItsSlotAndKeepsTheCursorShape) {
  state.WordWrap = true;
  // With insert mode off the cursor is a block. ToggleWordWrap must take the shape from that
  // state; going back to a fixed underline would pass unnoticed if insert mode were on.
  state.InsertMode = false;
  DrawSeparatorLine(console, settings);
  layout.ToggleWordWrap();
  EXPECT_FALSE(state.WordWrap);
  EXPECT_EQ(Row(23, 58, 60), "───");
  EXPECT_EQ(AttrAt(58, 23), PlainAttr(settings.Seperator));
  ExpectTransmitWindowCurrent(CursorShape::kBlock);
  layout.ToggleWordWrap();
  EXPECT_TRUE(state.WordWrap);
  EXPECT_EQ(Row(23, 57, 61), "─WRP─");
  EXPECT_EQ(AttrAt(60, 23), PlainAttr(settings.IndicatorTextColour));
  ExpectTransmitWindowCurrent(CursorShape::kBlock);
}

TEST_F(SessionScreenTest, LockIndicatorsFollowTheLocksWithoutTouchingTheCursor) {
  struct Case {
    // A pointer to member, so that one loop can switch each of the three locks in terminal.shift.
    bool screen::ShiftFlags::*lock;
    int x;
    std::string text;
  };
  const Case cases[] = {{&screen::ShiftFlags::capsLock, 66, "CAP"},
                        {&screen::ShiftFlags::numLock, 70, "NUM"},
                        {&screen::ShiftFlags::scrollLock, 74, "SCR"}};
  DrawSeparatorLine(console, settings);
  // Row 23 lies outside this window, which ends at row 22. The indicators therefore have to be
  // written without selecting another window or moving the cursor, as the last check confirms.
  screen::SelectTransmitWindow(console, settings, state.TransmitCursor, true);
  const std::string separator = Row(23);
  layout.RefreshLockIndicators();
  EXPECT_EQ(Row(23), separator);  // locks off from the start: nothing written

  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    terminal.shift.*c.lock = true;
    layout.RefreshLockIndicators();
    EXPECT_EQ(Row(23, c.x, c.x + 2), c.text);
    EXPECT_EQ(AttrAt(c.x, 23), PlainAttr(settings.IndicatorTextColour));
    // Shown again on every pass while the lock stays on.
    DirectWrite(console, c.x, 23, 15, 0, "???");
    layout.RefreshLockIndicators();
    EXPECT_EQ(Row(23, c.x, c.x + 2), c.text);

    terminal.shift.*c.lock = false;
    layout.RefreshLockIndicators();
    // The whole row is compared, so a stray change in another indicator's slot fails too.
    EXPECT_EQ(Row(23), separator);
    EXPECT_EQ(AttrAt(c.x, 23), PlainAttr(settings.Seperator));
    // Put back once only.
    DirectWrite(console, c.x, 23, 15, 0, "???");
    layout.RefreshLockIndicators();
    EXPECT_EQ(Row(23, c.x, c.x + 2), "???");
    // The refresh has just been shown to leave the slot alone, so the line is mended by hand;
    // otherwise the next case would find question marks when it compares the row. 0xC4 is the
    // single horizontal line in code page 437, which Row returns as "─".
    DirectWrite(console, c.x, 23, settings.Seperator, settings.BackgroundColour, "\xC4\xC4\xC4");
  }
  ExpectTransmitWindowCurrent(CursorShape::kUnderline);
}

struct ModifierCase {
  std::string name;
  // True holds Alt, false holds Ctrl.
  bool alt;
  // The KeyBarState expected once the bar shows: 1 for Alt, 2 for Ctrl, with 0 standing for the
  // session bar.
  int barState;
  std::string row24;
};

// gtest names the case in its reports; by default it would dump the struct's raw bytes.
void PrintTo(const ModifierCase& c, std::ostream* out) {
  *out << c.name;
}

class ModifierBarTest : public SessionScreenTest,
                        public ::testing::WithParamInterface<ModifierCase> {
 protected:
  void SetUp() override {
    // The base part comes first, since it selects the full screen and sets the colours that the
    // drawing below relies on.
    SessionScreenTest::SetUp();
    terminal.seesModifiers = true;
    DrawSessionKeyBar(console, settings, keyBar, mode);
    screen::SelectTransmitWindow(console, settings, state.TransmitCursor, true);
  }
  // Presses or releases just the parameter's modifier. With down false both keys are up, whichever
  // case is running.
  void Hold(Millis at, bool down) { Pass(at, GetParam().alt && down, !GetParam().alt && down); }
};

TEST_P(ModifierBarTest, ShowsAfterTheHoldTimeAndGoesOnRelease) {
  const ModifierCase& c = GetParam();
  EXPECT_EQ(layout.NextDeadline(), std::nullopt);
  Hold(100, true);
  // The deadline is a point in time, not a duration: the moment the bar falls due, which lets the
  // caller sleep until then.
  EXPECT_EQ(layout.NextDeadline(), 100 + kModifierHoldTime);
  Hold(100 + kModifierHoldTime - 1, true);
  EXPECT_EQ(layout.KeyBarState(), 0);
  EXPECT_EQ(Row(24), Padded(kSessionRow24));

  // Letting go before the time is up starts the hold over again.
  Hold(1200, false);
  EXPECT_EQ(layout.NextDeadline(), std::nullopt);
  Hold(1300, true);
  // Counted from the new press at 1300. Had the first press at 100 still counted, the bar would be
  // up by now.
  Hold(1300 + kModifierHoldTime - 1, true);
  EXPECT_EQ(layout.KeyBarState(), 0);
  EXPECT_EQ(Row(24), Padded(kSessionRow24));

  Hold(1300 + kModifierHoldTime, true);
  EXPECT_EQ(layout.KeyBarState(), c.barState);
  EXPECT_EQ(Row(24), Padded(c.row24));
  ExpectTransmitWindowCurrent(CursorShape::kUnderline);
  EXPECT_TRUE(layout.NextDeadline().has_value());  // the release has to be seen

  FeaturePlug sender{registry};
  // Registered while the modifier bar covers the session bar, so nothing has marked the slot yet.
  // The release must redraw the session bar and then mark its slots, or F3 would read "Snd"
  // although it is running.
  sender.MarksSlotWhileRunning(transfer::kAsciiSendSlot, [] { return true; });  // F3, say
  Hold(5000, false);
  EXPECT_EQ(layout.KeyBarState(), 0);
  // Swaps columns 26 to 28 of the session row, string positions 25 to 27, for "Off".
  EXPECT_EQ(Row(24), Padded(kSessionRow24.substr(0, 25) + "Off" + kSessionRow24.substr(28)));
  EXPECT_EQ(AttrAt(26, 24), Attr(settings.SelectedItemTextColour, settings.SelectedItemBackground));
  ExpectTransmitWindowCurrent(CursorShape::kUnderline);
  EXPECT_EQ(layout.NextDeadline(), std::nullopt);
}

TEST_P(ModifierBarTest, NeverShowsInPacketModeOrWhereModifiersCannotBeSeen) {
  for (bool packet : {true, false}) {
    mode = ModeWord(packet ? "packet" : "amtor");
    // Each round has a single reason to keep the bar away: first packet mode with visible
    // modifiers, then amtor where they cannot be seen.
    terminal.seesModifiers = packet;  // elsewhere a remote terminal that cannot tell
    Hold(0, true);
    // Far beyond the hold time, so a bar that was merely late would show up here.
    Hold(10 * kModifierHoldTime, true);
    EXPECT_EQ(layout.KeyBarState(), 0);
    EXPECT_EQ(layout.NextDeadline(), std::nullopt);
    EXPECT_EQ(Row(24), Padded(kSessionRow24));
  }
}

// The last argument turns the case name into the test name's suffix; gtest accepts just letters,
// digits and underscores there, and the names must differ.
INSTANTIATE_TEST_SUITE_P(Modifiers, ModifierBarTest,
                         ::testing::Values(ModifierCase{"Alt", true, 1, kAltRow24},
                                           ModifierCase{"Ctrl", false, 2, kCtrlRow24}),
                         [](const auto& p) { return p.param.name; });

TEST_F(SessionScreenTest, WhileOneModifierBarShowsTheOtherIsNotDrawn) {
  terminal.seesModifiers = true;
  DrawSessionKeyBar(console, settings, keyBar, mode);
  Pass(0, true, false);
  Pass(kModifierHoldTime, true, false);
  // An ASSERT, because the rest says nothing if the Alt bar did not come up.
  ASSERT_EQ(layout.KeyBarState(), 1);
  const std::string altRow = Row(24);
  Pass(kModifierHoldTime + 10, true, true);
  // Ctrl went down at the hold time + 10, so by now it has been held for four hold times less 10,
  // more than enough by itself, and the Alt bar must still stand.
  Pass(5 * kModifierHoldTime, true, true);
  EXPECT_EQ(layout.KeyBarState(), 1);
  EXPECT_EQ(Row(24), altRow);
  // Once Alt goes, Ctrl has been held long enough: its bar follows at once.
  Pass(5 * kModifierHoldTime + 1, false, true);
  EXPECT_EQ(layout.KeyBarState(), 2);
  EXPECT_EQ(Row(24, 1, 13), "F1-Snd Buff 1");
}

}  // namespace
}  // namespace toblix::session
