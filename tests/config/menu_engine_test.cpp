// The menu engine over a scripted keyboard: selection moves, hot letters, the keys that do
// nothing, submenus and what the screen shows.
#include "config/menu_engine.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/console_fixture.hpp"

namespace toblix::config {
namespace {

using testing::keys::Char;
using testing::keys::Ext;
using testing::keys::kAltX;
using testing::keys::kBackspace;
using testing::keys::kEnter;
using testing::keys::kEsc;
using testing::keys::kF1;

constexpr screen::PcKey kUp = Ext(pc::kUp);
constexpr screen::PcKey kDown = Ext(pc::kDown);

class MenuEngineTest : public testing::ConsoleTest {
 protected:
  Settings settings = DefaultSettings(true);
  MenuEngine engine{console, settings};
  MenuRecord menu;
  std::vector<std::string> chosen;

  // Items "Alpha" (A), "Bravo" (B), "aBle" (B again, lower in the menu), "Charlie" (h).
  void SetUp() override {
    // These are the inside edges: the frame is drawn one cell further out, on columns 9 and 31 and
    // rows 4 and 9. Rows 5 to 8 hold the four items.
    menu.Left = 10;
    menu.Top = 5;
    menu.Right = 30;
    menu.Bottom = 8;
    menu.Count = 4;
    Add(1, "Alpha", 1);
    Add(2, "Bravo", 1);
    Add(3, "aBle", 2);
    Add(4, "cHarlie", 2);
  }

  void Add(int k, std::string_view text, int hotPos) {
    // The handler keeps only a view of text, so the caller must pass characters that outlive the
    // menu, as string literals do.
    menu.Item(k) = {LenString<40>(text), [this, text] { chosen.emplace_back(text); }, hotPos};
  }

  void Run(std::initializer_list<screen::PcKey> keys) {
    for (const screen::PcKey& key : keys)
      terminal.Type(key);
    engine.RunMenu(menu);
  }

  // A screen attribute is foreground plus 16 times background, so foreground 15 on background 1 is
  // 31.
  std::uint8_t Normal() const {
    return static_cast<std::uint8_t>(settings.MenText + 16 * settings.MenuBackgroundColour);
  }
  std::uint8_t Selected() const {
    return static_cast<std::uint8_t>(settings.SelectedItemTextColour +
                                     16 * settings.SelectedItemBackground);
  }
};

TEST_F(MenuEngineTest, DownAndUpWrapAroundAndEnterRunsTheSelectedHandler) {
  // Up from item 1 wraps to 4 and Down from 4 wraps to 1; two more Downs reach 3.
  Run({kUp, kEnter, kDown, kEnter, kDown, kDown, kEnter, kEsc});
  EXPECT_EQ(chosen, (std::vector<std::string>{"cHarlie", "Alpha", "aBle"}));
  EXPECT_EQ(menu.Current, 3);
}

TEST_F(MenuEngineTest, HotLettersInEitherCaseChooseTheFirstMatchingItem) {
  // B fits items 2 and 3. The search starts at the top, so the second B, typed with item 4
  // selected, gives Bravo again.
  Run({Char('b'), Char('H'), Char('B'), Char('z'), kEsc});
  EXPECT_EQ(chosen, (std::vector<std::string>{"Bravo", "cHarlie", "Bravo"}));
  EXPECT_EQ(menu.Current, 2);
}

TEST_F(MenuEngineTest, OtherKeysDoNothing) {
  Run({Ext(pc::kLeft), Ext(pc::kRight), Ext(pc::kHome), Ext(pc::kEnd), Ext(pc::kPgUp),
       Ext(pc::kPgDn), Char('\t'), kBackspace, Ext(pc::kIns), Ext(pc::kDel), kF1, kAltX, Char('1'),
       Char(' '), Char('\x01'), kEsc});
  EXPECT_TRUE(chosen.empty());
  EXPECT_EQ(menu.Current, 1);
}

TEST_F(MenuEngineTest, DrawsFrameAndItemsAndKeepsCurrentBetweenRuns) {
  Run({kDown, kEsc});
  EXPECT_EQ(Row(4, 9, 31), "┌─────────────────────┐");
  EXPECT_EQ(Row(6, 9, 31), "│ Bravo               │");
  EXPECT_EQ(Row(9, 9, 31), "└─────────────────────┘");
  // Column 10 is padding, so column 11 holds an item's first letter. Row 5 shows Alpha's hot
  // letter in the highlight colour and the next letter in the normal one.
  EXPECT_EQ(AttrAt(11, 6), Selected());
  EXPECT_EQ(AttrAt(11, 5),
            static_cast<std::uint8_t>(settings.HighLight + 16 * settings.MenuBackgroundColour));
  EXPECT_EQ(AttrAt(12, 5), Normal());

  Run({kEnter, kEsc});
  EXPECT_EQ(chosen, (std::vector<std::string>{"Bravo"}));
}

TEST_F(MenuEngineTest, MonochromeSelectedItemIsBlackOnLightGrey) {
  console.SetColourDisplay(false);
  Run({kEsc});
  // 0x70 is foreground 0 plus 16 times background 7; the cell holds the hot letter, so the
  // selection colours win over the highlight.
  EXPECT_EQ(AttrAt(11, 5), 0x70);
}

TEST_F(MenuEngineTest, SubmenuEscReturnsToTheParentAndCloseRequestEndsBoth) {
  MenuRecord sub;
  sub.Left = 40;
  sub.Top = 10;
  sub.Right = 50;
  sub.Bottom = 11;
  sub.Count = 2;
  sub.Item(1) = {LenString<40>("Close"), [this] { engine.CloseRequest = true; }, 1};
  sub.Item(2) = {LenString<40>("Other"), [] {}, 1};
  // RunMenu is entered again from inside a handler, while the parent's own RunMenu waits. The
  // handler refers to the local sub, so it may run only within this test.
  menu.Item(1).Handler = [this, &sub] { engine.RunMenu(sub); };

  // Esc in the submenu goes back to the parent, which goes on with Bravo.
  Run({kEnter, kDown, kEsc, Char('b'), kEsc});
  EXPECT_EQ(chosen, (std::vector<std::string>{"Bravo"}));
  EXPECT_EQ(sub.Current, 2);
  EXPECT_EQ(menu.Current, 2);

  // A close request in the submenu ends the parent too, without another key.
  chosen.clear();
  // sub.Current is still 2 from the first run, so Up moves to Close. No Esc is queued, so a parent
  // that read another key would throw.
  menu.Current = 1;
  Run({kEnter, kUp, kEnter});
  EXPECT_TRUE(chosen.empty());
  EXPECT_TRUE(engine.CloseRequest);
}

TEST(KeyClassTest, MapsKeysToTheirClasses) {
  struct Case {
    std::uint8_t c;
    bool extended;
    std::uint8_t scan;
    int keyClass;
  };
  // Extended keys are classed by scan code and others by character, so 27 gives 53 as a character
  // but 0, no class, as a scan code.
  const Case cases[] = {
      {0, true, 59, 1},    {0, true, 68, 10},   {0, true, 30, 11},   {0, true, 44, 36},
      {13, false, 0, 37},  {9, false, 0, 38},   {8, false, 0, 39},   {0, true, 72, 40},
      {0, true, 80, 41},   {0, true, 77, 42},   {0, true, 75, 43},   {0, true, 83, 44},
      {0, true, 82, 45},   {0, true, 71, 46},   {0, true, 79, 47},   {'!', false, 0, 48},
      {'/', false, 0, 48}, {':', false, 0, 48}, {255, false, 0, 48}, {'0', false, 0, 49},
      {'9', false, 0, 49}, {' ', false, 0, 50}, {0, true, 73, 51},   {0, true, 81, 52},
      {27, false, 0, 53},  {1, false, 0, 0},    {0, true, 133, 0},   {0, true, 27, 0},
  };
  for (const Case& c : cases) {
    // The int{} makes the message print numbers, since a std::uint8_t would stream as a character.
    EXPECT_EQ(KeyClassOf(c.c, c.extended, c.scan), c.keyClass)
        << "char " << int{c.c} << " extended " << c.extended << " scan " << int{c.scan};
  }
}

}  // namespace
}  // namespace toblix::config
