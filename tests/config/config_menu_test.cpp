// The configuration menu over a scripted keyboard: the item texts, the value cycles, the Page
// Size rule, the shapes for colour and monochrome displays and the save item.
#include "config/config_menu.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/console_fixture.hpp"

namespace toblix::config {
namespace {

using testing::keys::Char;
using testing::keys::Ext;
using testing::keys::kEnter;
using testing::keys::kEsc;

constexpr screen::PcKey kUp = Ext(pc::kUp);
constexpr screen::PcKey kDown = Ext(pc::kDown);

class ConfigMenuTest : public testing::ConsoleTest {
 protected:
  Settings settings = DefaultSettings(true);
  int saves = 0;
  bool saveWorks = true;
  // The handler reads saveWorks when it runs, so a test can switch to a failing save without
  // rebuilding the menu.
  ConfigMenu menu{console, settings, [this] {
                    ++saves;
                    return saveWorks;
                  }};

  // Called again after a test writes settings directly, so that texts and shapes follow; a step
  // made through the menu refreshes its own text.
  void Build() {
    menu.BuildItemTexts();
    menu.BuildConfigMenus();
  }

  // The whole script is queued before the menu starts. It has to end with a key that closes the
  // menu, because reading past the last key throws ScriptExhausted.
  void Run(std::initializer_list<screen::PcKey> keys) {
    for (const screen::PcKey& key : keys)
      terminal.Type(key);
    menu.RunConfigMenu();
  }

  // Chooses item `hot` of the top menu n times, then leaves with Esc.
  void Choose(char hot, int n) {
    for (int i = 0; i < n; ++i)
      terminal.Type(Char(hot));
    terminal.Type(kEsc);
    menu.RunConfigMenu();
  }

  static std::string Text(const MenuRecord& m, int k) { return std::string(m.Item(k).Text.view()); }
};

TEST_F(ConfigMenuTest, TopMenuShowsTheLoadedValues) {
  Build();
  const MenuRecord& top = menu.TopMenu();
  const std::vector<std::string> expected = {
      "TNC Type     Single Port",    "Comms Port             1",    "Baud Rate           1200",
      "Parity                 N",    "Wordsize               8",    "Stopbit                1",
      "pRinter Set Up         \x10", "cOlours                \x10", "sAve Changes"};
  ASSERT_EQ(top.Count, 9);
  for (int k = 1; k <= 9; ++k)
    EXPECT_EQ(Text(top, k), expected[static_cast<std::size_t>(k - 1)]) << "item " << k;
  EXPECT_EQ(Text(menu.PrinterMenu(), 2), "Page Size            Off");
  EXPECT_EQ(Text(menu.ColoursMenu(), 1), "bacKground                         Blue");
  EXPECT_EQ(Text(menu.ColoursMenu(), 2), "receiVe Text                  LightGray");

  // With no keys the menu draws and throws at its first read, leaving the box on screen. Item k is
  // on row 2 + k: Baud Rate, item 3, is on row 5.
  EXPECT_THROW(Run({}), testing::ScriptExhausted);
  EXPECT_EQ(Row(2, 53, 80), "┌──────────────────────────┐");
  EXPECT_EQ(Row(5, 53, 80), "│ Baud Rate           1200 │");
  EXPECT_EQ(Row(12, 53, 80), "└──────────────────────────┘");
}

TEST_F(ConfigMenuTest, ValueItemsStepThroughTheirCycles) {
  Build();
  Choose('b', 1);
  EXPECT_EQ(settings.Baud, 2400);
  EXPECT_EQ(Text(menu.TopMenu(), 3), "Baud Rate           2400");
  Choose('B', 5);
  EXPECT_EQ(settings.Baud, 1200);  // six choices bring it back
  settings.Baud = 9600;
  Build();
  Choose('b', 1);
  EXPECT_EQ(settings.Baud, 300);

  Choose('t', 3);
  EXPECT_EQ(Text(menu.TopMenu(), 1), "TNC Type           PK232");
  Choose('p', 2);
  EXPECT_EQ(settings.Parity, 'E');
  Choose('w', 1);
  EXPECT_EQ(settings.Wordsize, 7);

  // Both start on the last value of their cycle, so one step gives 0. The first Esc leaves the
  // colours submenu, the second the top menu.
  settings.BackgroundColour = 7;
  settings.ReceiveTextColour = 15;
  Build();
  Run({Char('o'), Char('k'), Char('v'), kEsc, kEsc});
  EXPECT_EQ(settings.BackgroundColour, 0);
  EXPECT_EQ(settings.ReceiveTextColour, 0);
  Run({Char('o'), Char('M'), Char('g'), kEsc, kEsc});
  EXPECT_EQ(settings.HighLight, DefaultSettings(true).HighLight + 1);
  EXPECT_EQ(settings.MenuBackgroundColour, (DefaultSettings(true).MenuBackgroundColour + 1) % 8);
}

TEST_F(ConfigMenuTest, PageSizeRule) {
  struct Case {
    int linesPerPage;
    int start;
    std::vector<int> steps;
  };
  // With 60 lines a page, 80 is followed by 0, but with 0 lines by 130; with 66 lines, 131 stays
  // at 131.
  const Case cases[] = {
      {60, 79, {80, 0}},
      {0, 80, {130, 131, 132, 0}},
      {58, 132, {0, 75}},
      {66, 131, {131, 131}},
  };
  for (const Case& c : cases) {
    settings.LinesPerPage = static_cast<std::uint8_t>(c.linesPerPage);
    settings.PaperSize = static_cast<std::uint8_t>(c.start);
    Build();
    // PaperSize is not reset between steps, so each one starts from the result before it: 79 gives
    // 80, then 80 gives 0.
    for (int expected : c.steps) {
      Run({Char('r'), Char('p'), kEsc, kEsc});
      EXPECT_EQ(settings.PaperSize, expected) << "lines " << c.linesPerPage << " from " << c.start;
    }
  }
}

TEST_F(ConfigMenuTest, AValueOutsideItsCycleShowsBlankAndDoesNotStep) {
  settings.Baud = 110;
  Build();
  EXPECT_EQ(Text(menu.TopMenu(), 3), "");
  // Baud is tried both by position, with two Downs and Enter, and by its hot letter; neither may
  // change 110.
  Run({kDown, kDown, kEnter, Char('b'), kEsc});
  EXPECT_EQ(settings.Baud, 110);
  EXPECT_EQ(Row(5, 54, 79), std::string(26, ' '));
}

TEST_F(ConfigMenuTest, MonochromeMenuHasNoColoursItem) {
  console.SetColourDisplay(false);
  settings = DefaultSettings(false);
  Build();
  const MenuRecord& top = menu.TopMenu();
  EXPECT_EQ(top.Count, 8);
  EXPECT_EQ(top.Bottom, 10);
  EXPECT_EQ(Text(top, 8), "sAve Changes");
  const Settings before = settings;
  // The letter O no longer matches an item, and Up wraps from the first item to the last, now 8
  // instead of 9.
  Run({Char('o'), kUp, kEsc});
  EXPECT_EQ(settings, before);
  EXPECT_EQ(top.Current, 8);
}

TEST_F(ConfigMenuTest, SaveWritesAndClosesAndAFailedSaveKeepsTheMenuOpen) {
  Build();
  // No Esc is queued: if a good save did not close the menu, the next read would throw.
  Run({Char('a')});
  EXPECT_EQ(saves, 1);
  EXPECT_EQ(menu.TopMenu().Current, 9);

  saveWorks = false;
  // A failed save leaves the menu waiting, so this script needs an Esc to return.
  Run({Char('A'), kEsc});
  EXPECT_EQ(saves, 2);
  EXPECT_FALSE(terminal.tones.empty());
}

}  // namespace
}  // namespace toblix::config
