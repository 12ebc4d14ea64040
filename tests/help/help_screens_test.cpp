// The help boxes over a scripted keyboard: which set and title each mode gets, every session
// page as the box shows it (from the page file beside this test), paging limits, what closes
// a box, and the main-menu help's versions.
#include "help/help_screens.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "session/feature_registry.hpp"
#include "session/session_feature.hpp"
#include "support/console_fixture.hpp"
#include "support/session_fixture.hpp"
#include "type_ahead/type_ahead.hpp"

namespace toblix::help {
namespace {

using testing::ScriptExhausted;
using testing::keys::Char;
using testing::keys::Ext;
using testing::keys::kEsc;

constexpr screen::PcKey kPgUp = Ext(pc::kPgUp);
constexpr screen::PcKey kPgDn = Ext(pc::kPgDn);

// Rows 1-16 of a page, blank where the file lists none.
using PageRows = std::vector<std::string>;

// The file writes the arrows as Unicode; the screen holds them as code page 437 glyphs 24-27.
std::string ArrowsAsGlyphs(std::string text) {
  // Each arrow is three bytes of UTF-8 in the file but one cell on the screen, so it shrinks to
  // one byte here to compare cell by cell.
  const std::pair<std::string_view, char> arrows[] = {
      {"↑", '\x18'}, {"↓", '\x19'}, {"→", '\x1a'}, {"←", '\x1b'}};
  for (const auto& [arrow, glyph] : arrows) {
    for (std::size_t at; (at = text.find(arrow)) != std::string::npos;)
      text.replace(at, arrow.size(), 1, glyph);
  }
  return text;
}

// Row y, columns x1..x2, as the glyph bytes of its cells without trailing blanks.
std::string Glyphs(const screen::ScreenImage& image, int y, int x1, int x2) {
  std::string row;
  for (int x = x1; x <= x2; ++x)
    row.push_back(static_cast<char>(image.At(x, y).glyph));
  // For a row of blanks find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole row is
  // erased and compares equal to an empty one.
  row.erase(row.find_last_not_of(' ') + 1);
  return row;
}

// Reads three kinds of line: # starts a comment, "= H1" starts page H1, and "5|text" sets row 5 of
// the current page, at index 4. A page line has to come before the first row line, because page is
// null until then.
std::map<std::string, PageRows> ReadPages() {
  std::ifstream in(TOBLIX_HELP_PAGES);
  std::map<std::string, PageRows> pages;
  PageRows* page = nullptr;
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("#")) continue;
    if (line.starts_with("= ")) {
      // The pointer stays good while later pages are added, since std::map does not move its
      // elements.
      page = &pages[line.substr(2)];
      // Rows the file leaves out stay empty, which is what Glyphs returns for a blank row.
      page->assign(16, "");
      continue;
    }
    const std::size_t bar = line.find('|');
    (*page)[static_cast<std::size_t>(std::stoi(line.substr(0, bar)) - 1)] =
        ArrowsAsGlyphs(line.substr(bar + 1));
  }
  return pages;
}

class HelpTest : public testing::ConsoleTest {
 protected:
  screen::WindowStack windows{console};
  config::Settings settings = config::DefaultSettings(true);
  session::ModeWord modeWord;

  // Opens the session help, plays keys and stops while the box still waits for the next one.
  void ShowUntilKeysRunOut(std::string_view mode, bool typeAhead,
                           std::initializer_list<screen::PcKey> keys) {
    modeWord.Assign(mode);
    for (const screen::PcKey& key : keys)
      terminal.Type(key);
    // Running out of keys is the expected way to stop: the exception leaves the call while the box
    // is open, so its page is still on the screen to be read.
    EXPECT_THROW(ShowSessionHelp({console, windows, settings}, modeWord, typeAhead),
                 ScriptExhausted);
  }

  // The inside of the session box, rows 1-16, each without its trailing blanks.
  PageRows Inside() const {
    PageRows rows;
    // The upper border is on row 4, so inside row n is screen row 4 + n, from 5 to 20.
    for (int y = 5; y <= 20; ++y)
      rows.push_back(Glyphs(console.Image(), y, 15, 65));
    return rows;
  }
};

struct HelpSetCase {
  std::string_view modeWord;
  bool typeAhead;
  std::string_view title;
  std::vector<std::string> pages;
};

// In this table type-ahead changes the set for packet but not for amtor, which keeps its own title
// and pages. The mode words cw and morse, pactor and pt, and rtty and baudot lead to the same
// help.
const HelpSetCase kSets[] = {
    {"amtor", false, " Amtor Help ", {"H1", "H2", "H3", "H4"}},
    {"ascii", false, " Ascii Help ", {"H1", "H2", "H3", "H4"}},
    {"cw", false, " Cw Help ", {"H1", "H2", "H3", "H4"}},
    {"morse", false, " Cw Help ", {"H1", "H2", "H3", "H4"}},
    {"gtor", false, " G-tor Help ", {"H1", "H2", "H3", "H4"}},
    {"pactor", false, " Pactor Help ", {"H1", "H2", "H3", "H4"}},
    {"pt", false, " Pactor Help ", {"H1", "H2", "H3", "H4"}},
    {"rtty", false, " Rtty Help ", {"H1", "H2", "H3", "H4"}},
    {"baudot", false, " Rtty Help ", {"H1", "H2", "H3", "H4"}},
    {"amtor", true, " Amtor Help ", {"H1", "H2", "H3", "H4"}},
    {"navtex", false, " Navtex Help ", {"N1", "N2", "N3"}},
    {"packet", false, " Packet Help ", {"P1", "P2", "P3"}},
    {"packet", true, " Type Ahead Help ", {"T1", "T2"}},
};

TEST_F(HelpTest, EverySetShowsItsTitleAndPagesAndStopsAtItsEnds) {
  const std::map<std::string, PageRows> pages = ReadPages();
  for (const HelpSetCase& set : kSets) {
    SCOPED_TRACE(std::string(set.modeWord) + (set.typeAhead ? " type-ahead" : ""));
    const int count = static_cast<int>(set.pages.size());
    // Paging to each page in turn, with ignored keys between; then once past the last page.
    for (int page = 0; page <= count; ++page) {
      // Each pass gets a new console, window stack and keyboard, because the pass before ended by
      // exception with its box open.
      testing::VirtualClock vclock;
      testing::FakeTerminal term{vclock};
      screen::TextConsole con{term, vclock};
      screen::WindowStack wins{con};
      session::ModeWord mode;
      mode.Assign(set.modeWord);
      // The PgUp comes first to show that page one has nothing before it: the PgDn count below
      // still starts from page one.
      term.Type(kPgUp);
      for (int i = 0; i < page; ++i) {
        term.Type(kPgDn);
        term.Type(Char('x'));
        term.Type(Ext(pc::kUp));
      }
      EXPECT_THROW(ShowSessionHelp({con, wins, settings}, mode, set.typeAhead), ScriptExhausted);
      EXPECT_NE(testing::RowText(con.Image(), 4).find(set.title), std::string::npos);
      // The extra pass goes one PgDn too far and has to stay on the last page: with three pages,
      // page 3 gives index 2.
      const std::string& name = set.pages[static_cast<std::size_t>(std::min(page, count - 1))];
      PageRows inside;
      for (int y = 5; y <= 20; ++y)
        inside.push_back(Glyphs(con.Image(), y, 15, 65));
      EXPECT_EQ(inside, pages.at(name)) << "page " << name;
    }
  }
}

TEST_F(HelpTest, PgUpTurnsBackOnePageAtATime) {
  const std::map<std::string, PageRows> pages = ReadPages();
  ShowUntilKeysRunOut("amtor", false, {kPgDn, kPgDn, kPgDn, kPgUp});
  EXPECT_EQ(Inside(), pages.at("H3"));
}

TEST_F(HelpTest, OnlyAPlainEscClosesAndTheScreenComesBack) {
  // A coloured background and some text give the screen a state that a plain clear could not
  // restore.
  console.SetTextBackground(1);
  console.ClearWindow();
  console.WriteText("under the box");
  const screen::ScreenImage before = console.Image();
  const screen::Window window = console.CurrentWindow();

  modeWord.Assign("rtty");
  terminal.Type(Ext(27));  // an extended key whose scan code equals Esc's character code
  terminal.Type(kPgDn);
  terminal.Type(kEsc);
  // The Esc lets this call return instead of throwing, and the image and window must then match
  // the ones saved above.
  ShowSessionHelp({console, windows, settings}, modeWord, false);
  EXPECT_TRUE(console.Image() == before);
  EXPECT_EQ(console.CurrentWindow(), window);
  EXPECT_EQ(console.Cursor().shape, screen::CursorShape::kUnderline);

  terminal.Type(Ext(27));
  // Here the throw is the check: had the extended 27 closed the box, the call would have returned.
  EXPECT_THROW(ShowMainMenuHelp({console, windows, settings}, true), ScriptExhausted);
}

// F1 in a session asks the type-ahead feature whether its mode is on, and shows that mode's set.
class SessionHelpKeyTest : public testing::FeatureTest {
 protected:
  SessionHelp help{context};
};

TEST_F(SessionHelpKeyTest, F1ShowsTheTypeAheadSetWhileTypeAheadModeIsOn) {
  EXPECT_THROW(registry.RunKey(pc::kF1), ScriptExhausted);  // no type-ahead feature at all
  EXPECT_NE(testing::RowText(console.Image(), 4).find(" Packet Help "), std::string::npos);
  // The exception left the help box on the window stack, so it is taken off before the next one
  // opens.
  windows.Pop();

  session::TypeAhead typeAhead{context};
  EXPECT_THROW(registry.RunKey(pc::kF1), ScriptExhausted);
  EXPECT_NE(testing::RowText(console.Image(), 4).find(" Packet Help "), std::string::npos);
  windows.Pop();

  // Until now the feature existed with its mode off, which still gave the packet set; the toggle
  // is what changes the title.
  typeAhead.ToggleTypeAhead();
  EXPECT_THROW(registry.RunKey(pc::kF1), ScriptExhausted);
  EXPECT_NE(testing::RowText(console.Image(), 4).find(" Type Ahead Help "), std::string::npos);
  windows.Pop();
}

TEST_F(HelpTest, MainMenuHelpVersions) {
  struct Case {
    bool multimode;
    bool colour;
    int left, right;
    std::map<int, std::string> rows;  // inside row -> text
  };
  // Without colour the text drops the screen colours, which makes the packet-only version one row
  // shorter: its Esc line is on row 8, not 9, and row 9 is then blank.
  const Case cases[] = {
      {true,
       true,
       19,
       63,
       {{2, "  Alt A  for AMTOR Mode."},
        {10, "  Alt W  for WEFAX Mode.  (Not Implimented.)"},
        {11, "  Alt O  to Configure SERIAL PORT, PRINTER"},
        {12, "         PORT and set SCREEN COLOURS."},
        {13, ""},
        {16, "      (Press <ESC> to Quit this Screen)"}}},
      {true,
       false,
       19,
       63,
       {{11, "  Alt O  to Configure SERIAL PORT and"}, {12, "         PRINTER PORT."}}},
      {false,
       true,
       21,
       59,
       {{2, "  Alt P  for PACKET Mode."},
        {3, "  Alt O  to Configure SERIAL PORT,"},
        {4, "         PRINTER PORT and set SCREEN"},
        {5, "         COLOURS."},
        {7, "  F1     for all HELP Screens."},
        {9, "   (Press <ESC> to Quit this Screen)"}}},
      {false,
       false,
       21,
       59,
       {{3, "  Alt O  to Configure SERIAL PORT and"},
        {4, "         PRINTER PORT."},
        {6, "  F1     for all HELP Screens."},
        {8, "   (Press <ESC> to Quit this Screen)"},
        {9, ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.multimode ? "multimode" : "packet-only") +
                 (c.colour ? " colour" : " mono"));
    testing::VirtualClock vclock;
    testing::FakeTerminal term{vclock};
    screen::TextConsole con{term, vclock};
    // The settings hold the colour defaults in each case, so the console's display kind alone
    // selects the wording, and it is set before the help opens.
    con.SetColourDisplay(c.colour);
    screen::WindowStack wins{con};
    EXPECT_THROW(ShowMainMenuHelp({con, wins, settings}, c.multimode), ScriptExhausted);
    EXPECT_NE(testing::RowText(con.Image(), 4).find(" Main Menu Help "), std::string::npos);
    // Inside row 1 is blank in each version; for columns 19 to 63 that is 45 spaces.
    EXPECT_EQ(testing::RowText(con.Image(), 5, c.left, c.right),
              std::string(c.right - c.left + 1, ' '));
    for (const auto& [row, text] : c.rows) {
      std::string shown = testing::RowText(con.Image(), 4 + row, c.left, c.right);
      shown.erase(shown.find_last_not_of(' ') + 1);
      EXPECT_EQ(shown, text) << "row " << row;
    }
  }
}

}  // namespace
}  // namespace toblix::help
