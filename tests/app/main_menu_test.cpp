// The main menu against the in-memory screen: the bar for each kind of TNC, the mode keys with
// a recording session in place of the terminal session, Alt-O and the exit prompt.
#include "app/main_menu.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/session_key_bar.hpp"
#include "support/console_fixture.hpp"

namespace toblix::app {
namespace {

using testing::keys::Char;
using testing::keys::Ext;
using testing::keys::kAltO;
using testing::keys::kAltP;
using testing::keys::kAltX;
using testing::keys::kEsc;
using testing::keys::kF1;

// 14 in the low four bits is the text colour and 5 in the high four the background, so the byte is
// 94, or 0x5E.
constexpr std::uint8_t kSelected = 14 + 16 * 5;  // default SelectedItemTextColour on Background

// Repeats a whole string rather than a char, because a box-drawing glyph such as "─" takes three
// bytes in UTF-8: 80 of them make a 240-byte string that still stands for one 80-column row.
std::string Repeat(std::string_view text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i)
    out += text;
  return out;
}

// What the screen showed when a session started.
struct SessionRun {
  std::string modeWord;
  std::string row1;
  std::vector<std::uint8_t> row1Attributes;
};

class MainMenuTest : public testing::ConsoleTest {
 protected:
  screen::WindowStack windows{console};
  config::Settings settings = config::DefaultSettings(true);
  session::ModeWord modeWord;
  std::vector<SessionRun> sessions;
  const session::KeyBarLabels keyBar = SessionKeyBar();
  MainMenu menu{
      console, windows, settings, modeWord, keyBar, [this](const session::ModeWord& mode) {
        SessionRun run{std::string(mode.view()), Row(1), {}};
        for (int x = 1; x <= 80; ++x)
          run.row1Attributes.push_back(AttrAt(x, 1));
        sessions.push_back(run);
        // A session leaves its own drawing behind; the menu must draw over it.
        console.SetWindow(1, 3, 80, 17);
        console.WriteText("left by the session");
      }};

  void Draw(int tncType) {
    settings.TncType = static_cast<std::int16_t>(tncType);
    menu.DrawMainMenuScreen();
  }

  // Row 1 as it should read, with each word at its column.
  static std::string BarText(std::initializer_list<std::pair<int, std::string_view>> words) {
    // Columns count from 1 and string indexes from 0, so {36, "Packet"} overwrites indexes 35 to
    // 40. Each replacement is as long as the text it covers, so the row stays 80 characters; the
    // words must be plain ASCII for bytes and columns to agree.
    std::string row(80, ' ');
    for (const auto& [column, word] : words)
      row.replace(static_cast<std::size_t>(column - 1), word.size(), word);
    return row;
  }

  // The state in which the menu leaves the console after drawing: the window over rows 19 to 22,
  // the cursor at its top left in screen coordinates, and the transmit colours, 14 on 1.
  void ExpectTransmitWindowAtHome() {
    EXPECT_EQ(console.CurrentWindow(), (screen::Window{1, 19, 80, 22}));
    EXPECT_EQ(console.Cursor(), (screen::CursorState{1, 19, screen::CursorShape::kUnderline}));
    EXPECT_EQ(console.TextAttribute(), 14 + 16 * 1);
  }
};

TEST_F(MainMenuTest, ScreenHasFramesSeparatorKeyBarAndEndsInTheTransmitWindow) {
  // Old text on a coloured background goes on the screen first, so the blank rows checked below
  // show that drawing clears it.
  console.SetTextBackground(1);
  console.WriteText("old text");
  Draw(3);
  EXPECT_EQ(Row(2, 1, 22), "────[ Receive Window ]");
  EXPECT_EQ(Row(18, 1, 23), "════[ Transmit Window ]");
  EXPECT_EQ(Row(23), Repeat("─", 80));
  EXPECT_EQ(Row(24, 1, 8), " F1-Help");
  for (int y : {3, 17, 19, 22})
    EXPECT_EQ(Row(y), std::string(80, ' ')) << y;
  ExpectTransmitWindowAtHome();
}

TEST_F(MainMenuTest, PacketOnlyBarShowsPacketAndConfigure) {
  // Types 0 and 5 lie outside the range 1 to 4 and get the same short bar as types 1 and 2.
  for (int tncType : {1, 2, 0, 5}) {
    Draw(tncType);
    EXPECT_EQ(Row(1), BarText({{36, "Packet"}, {70, "cOnfigure"}})) << tncType;
    for (int x = 1; x <= 80; ++x)
      EXPECT_EQ(AttrAt(x, 1) >> 4, 7) << x;
    EXPECT_EQ(AttrAt(36, 1), 4 + 16 * 7);  // hot letter in HighLight
    EXPECT_EQ(AttrAt(37, 1), 0 + 16 * 7);  // the rest in MenText
    // The hot letter of "cOnfigure" is its second, so column 71 is highlighted and column 70,
    // where the word begins, is not.
    EXPECT_EQ(AttrAt(71, 1), 4 + 16 * 7);
    EXPECT_EQ(AttrAt(70, 1), 0 + 16 * 7);
  }
}

TEST_F(MainMenuTest, MultimodeBarShowsEveryEntryWithHotLettersAndWefaxGreyed) {
  // 0x14 is 16 + 4; only the 4 may reach the attribute, which is the value expected of hot letters
  // below.
  settings.HighLight = 0x14;  // a colour byte used only through its low bits
  for (int tncType : {3, 4}) {
    Draw(tncType);
    EXPECT_EQ(Row(1), BarText({{3, "Amtor"},
                               {10, "aScii"},
                               {17, "Cw"},
                               {21, "G-tor"},
                               {28, "Navtex"},
                               {36, "Packet"},
                               {44, "pacTor"},
                               {52, "Rtty"},
                               {58, "Wefax"},
                               {70, "cOnfigure"}}));
    for (int x = 1; x <= 80; ++x) {
      const std::uint8_t glyph = console.Image().At(x, 1).glyph;
      const bool wefax = x >= 58 && x <= 62;
      // Each entry has one capital, its hot letter, so the glyph itself tells which colour to
      // expect. The W of Wefax is left out because the whole word is grey.
      const bool hot = !wefax && glyph >= 'A' && glyph <= 'Z';
      // A blank shows no text colour, so -1 skips that check for it; its background is still
      // checked below.
      const int expected = glyph == ' ' ? -1 : wefax ? 8 : hot ? 4 : 0;
      if (expected >= 0) {
        EXPECT_EQ(AttrAt(x, 1), expected + 16 * 7) << x;
      }
      EXPECT_EQ(AttrAt(x, 1) >> 4, 7) << x;
    }
  }
}

TEST_F(MainMenuTest, ModeKeysSetModeWordByTncTypeAndRunASessionUnderTheirTitle) {
  struct Case {
    int tncType;
    int scan;
    std::optional<std::string_view> word;  // nullopt: the key is ignored
    std::string_view title;
    int column;
  };
  // The TNC type decides both whether a key works and which word it sets: scan 46 is ignored for
  // type 1, gives "cw" for type 3 and "morse" for type 4. The title starts one column before its
  // word on the bar, because the highlight takes in a blank on either side: "Packet" stands at 36,
  // " Packet " at 35.
  const std::vector<Case> cases = {
      {1, 25, "packet", " Packet ", 35},
      {2, 25, "packet", " Packet ", 35},
      {0, 25, "packet", " Packet ", 35},
      {1, 30, {}, "", 0},
      {1, 31, {}, "", 0},
      {1, 46, {}, "", 0},
      {2, 34, {}, "", 0},
      {2, 49, {}, "", 0},
      {2, 20, {}, "", 0},
      {1, 19, {}, "", 0},
      {7, 19, {}, "", 0},
      {3, 30, "amtor", " Amtor ", 2},
      {3, 31, "ascii", " aScii ", 9},
      {3, 46, "cw", " Cw ", 16},
      {3, 34, "gtor", " G-tor ", 20},
      {3, 49, "navtex", " Navtex ", 27},
      {3, 25, "packet", " Packet ", 35},
      {3, 20, "pactor", " pacTor ", 43},
      {3, 19, "rtty", " Rtty ", 51},
      {4, 30, "amtor", " Amtor ", 2},
      {4, 31, "ascii", " aScii ", 9},
      {4, 46, "morse", " Cw ", 16},
      {4, 34, "gtor", " G-tor ", 20},
      {4, 49, "navtex", " Navtex ", 27},
      {4, 25, "packet", " Packet ", 35},
      {4, 20, "pt", " pacTor ", 43},
      {4, 19, "baudot", " Rtty ", 51},
      {1, 17, {}, "", 0},
      {3, 17, {}, "", 0},
      {4, 17, {}, "", 0},
      {3, 72, {}, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "type " << c.tncType << " scan " << c.scan);
    sessions.clear();
    // A marker no mode uses, so an ignored key can be seen to leave the word alone.
    modeWord.Assign("before");
    Draw(c.tncType);
    const std::string bar = Row(1);
    terminal.Type(Ext(c.scan));
    EXPECT_EQ(menu.HandleKey(), kNoKey);
    if (!c.word) {
      EXPECT_TRUE(sessions.empty());
      EXPECT_EQ(modeWord.view(), "before");
      EXPECT_EQ(Row(1), bar);
      continue;
    }
    // Stops the test here if no session ran, since front() on an empty vector is undefined.
    ASSERT_EQ(sessions.size(), 1u);
    const SessionRun& run = sessions.front();
    EXPECT_EQ(run.modeWord, *c.word);
    EXPECT_EQ(modeWord.view(), *c.word);
    const auto first = static_cast<std::size_t>(c.column - 1);
    EXPECT_EQ(run.row1.substr(first, c.title.size()), c.title);
    for (std::size_t i = 0; i < c.title.size(); ++i)
      EXPECT_EQ(run.row1Attributes[first + i], kSelected) << i;
    // The highlight must end with the title: " Packet " fills columns 35 to 42, and index 34 + 8
    // is column 43.
    EXPECT_NE(run.row1Attributes[first + c.title.size()], kSelected);
    // Back on the main menu, drawn afresh.
    EXPECT_EQ(Row(1), bar);
    // The recorder's window begins at row 3, so a blank row here shows that its text was cleared.
    EXPECT_EQ(Row(3), std::string(80, ' '));
    ExpectTransmitWindowAtHome();
  }
}

TEST_F(MainMenuTest, OrdinaryKeysAreReturnedWithTheCursorBackAtHome) {
  Draw(3);
  struct Case {
    screen::PcKey key;
    int result;
  };
  for (const Case& c : {Case{Char('a'), 'a'}, Case{kEsc, kExitWanted}, Case{Char('-'), kMinusKey},
                        Case{Char('y'), 'y'}, Case{kAltX, kExitWanted}, Case{kF1, kNoKey}}) {
    // Moves the cursor off its home, so that finding it there afterwards is the work of HandleKey.
    console.MoveCursor(7, 3);
    terminal.Type(c.key);
    EXPECT_EQ(menu.HandleKey(), c.result) << int{c.key.code} << "/" << int{c.key.scan};
    // Extended keys carry code 0, so the cursor is checked for ordinary keys and Esc but not for
    // Alt-X and F1.
    if (c.key.code != 0) {
      EXPECT_EQ(console.Cursor(), (screen::CursorState{1, 19}));
    }
  }
  EXPECT_TRUE(sessions.empty());
}

TEST_F(MainMenuTest, HelpKeyCallsTheHelpHook) {
  Draw(1);
  int shown = 0;
  menu.showMainMenuHelp = [&] { ++shown; };
  terminal.Type(kF1);
  EXPECT_EQ(menu.HandleKey(), kNoKey);
  EXPECT_EQ(shown, 1);
}

TEST_F(MainMenuTest, ConfigureHighlightsItsTitleAndRedrawsForTheNewTncType) {
  Draw(3);
  std::string titleDuringMenu;
  std::uint8_t attributeDuringMenu = 0;
  // The hook runs while the title is highlighted, so the screen is read inside it. It then changes
  // the TNC type and the background and leaves the console on colour 4, none of which the redraw
  // may ignore or keep by mistake.
  menu.runConfigMenu = [&] {
    titleDuringMenu = Row(1, 69, 79);
    attributeDuringMenu = AttrAt(69, 1);
    settings.TncType = 1;
    settings.BackgroundColour = 2;
    console.SetTextBackground(4);
  };
  terminal.Type(kAltO);
  EXPECT_EQ(menu.HandleKey(), kNoKey);
  EXPECT_EQ(titleDuringMenu, " cOnfigure ");
  EXPECT_EQ(attributeDuringMenu, kSelected);
  EXPECT_EQ(Row(1), BarText({{36, "Packet"}, {70, "cOnfigure"}}));
  EXPECT_EQ(AttrAt(1, 10) >> 4, 2);  // cleared in the new background
  EXPECT_TRUE(sessions.empty());

  // Without a configuration menu the key still redraws the menu.
  menu.runConfigMenu = nullptr;
  terminal.Type(kAltO);
  EXPECT_EQ(menu.HandleKey(), kNoKey);
  EXPECT_EQ(Row(1), BarText({{36, "Packet"}, {70, "cOnfigure"}}));
}

TEST_F(MainMenuTest, ExitPromptAnsweredNoRestoresTheScreenAndSwallowsOtherKeys) {
  Draw(3);
  const screen::ScreenImage before = console.Image();
  // Shift-F6 has scan code 89, the code of "Y": it must not answer the prompt.
  for (screen::PcKey key : {Char('x'), kEsc, Char('-'), Ext(89), Ext(121), Char('n')})
    terminal.Type(key, 10);
  // Of the six keys only the last ends the prompt. Scan 121 is the character code of "y", as 89 is
  // of "Y".
  EXPECT_FALSE(menu.ConfirmExit());
  EXPECT_EQ(terminal.KeysLeft(), 0u);

  // The prompt is gone from the console by now; the terminal's last presented image still holds
  // it.
  const screen::ScreenImage& shown = terminal.lastPresented;
  EXPECT_EQ(testing::RowText(shown, 8, 19, 61), "╔" + Repeat("═", 41) + "╗");
  EXPECT_EQ(testing::RowText(shown, 9, 19, 61), "║  -=<Do You Wish To End Toblix (Y/N)>=-  ║");
  EXPECT_EQ(shown.At(19, 8).attribute, 14 + 16 * 1);
  EXPECT_EQ(shown.At(24, 9).attribute, 15 + 16 * 1);
  EXPECT_EQ(terminal.lastCursor.shape, screen::CursorShape::kHidden);

  EXPECT_EQ(console.Image(), before);
  EXPECT_TRUE(windows.Empty());
  ExpectTransmitWindowAtHome();

  terminal.Type(kAltP);
  EXPECT_EQ(menu.HandleKey(), kNoKey);
  ASSERT_EQ(sessions.size(), 1u);
  EXPECT_EQ(sessions.front().modeWord, "packet");
}

// For each opener the prompt is refused once, an ordinary key goes to the menu, and the prompt is
// opened again and accepted, so "N" must resume the loop and "Y" must end it.
TEST_F(MainMenuTest, EscAltXAndMinusOpenTheExitPromptAndYesEndsTheLoop) {
  for (screen::PcKey opener : {kEsc, kAltX, Char('-')}) {
    SCOPED_TRACE(::testing::Message() << int{opener.code} << "/" << int{opener.scan});
    Draw(1);
    for (screen::PcKey key : {opener, Char('N'), Char('a'), opener, Char('Y')})
      terminal.Type(key);
    menu.RunMainLoop();
    EXPECT_EQ(terminal.KeysLeft(), 0u);
    // Empties the window stack so that the next opener starts with no window open.
    windows.Clear();
  }
}

TEST_F(MainMenuTest, YesWithoutThePromptDoesNotEnd) {
  Draw(3);
  for (screen::PcKey key : {Char('y'), kEsc, Char('n'), Char('Y')})
    terminal.Type(key);
  // The first "y" comes before the prompt and the "Y" after it was refused, so neither ends the
  // loop. It goes on to ask for a key the script does not have, and the exception is the proof
  // that it was still running.
  EXPECT_THROW(menu.RunMainLoop(), testing::ScriptExhausted);
}

}  // namespace
}  // namespace toblix::app
