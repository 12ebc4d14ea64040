// The title screen as drawn (the image presented while it waits), how long it holds, and the
// state it leaves for the main menu.
#include "app/title_screen.hpp"

#include <gtest/gtest.h>

#include "support/console_fixture.hpp"

namespace toblix::app {
namespace {

using testing::keys::Char;
using testing::keys::kAltP;

constexpr std::uint8_t kStartUp = 0x07;
constexpr std::uint8_t kCyanOnBlack = 0x03;
constexpr std::uint8_t kYellowOnBlack = 0x0E;

class TitleScreenTest : public testing::ConsoleTest {
 protected:
  config::Settings settings = config::DefaultSettings(true);

  // The title as the terminal showed it during the wait.
  const screen::ScreenImage& Shown() const { return terminal.lastPresented; }
  std::string ShownRow(int y, int x1 = 1, int x2 = 80) const {
    return testing::RowText(Shown(), y, x1, x2);
  }
  std::uint8_t ShownAttr(int x, int y) const { return Shown().At(x, y).attribute; }
};

TEST_F(TitleScreenTest, BannerRowsRunFromColumn5To75InShadeBlocksWithGapsBetweenLetters) {
  ShowTitleScreen(console, settings);
  for (int y = 3; y <= 9; ++y) {
    for (int x = 1; x <= 80; ++x) {
      const screen::Cell& cell = Shown().At(x, y);
      const bool inBanner = x >= 5 && x <= 75;
      EXPECT_EQ(cell.attribute, inBanner ? kCyanOnBlack : kStartUp) << x << "," << y;
      EXPECT_TRUE(cell.glyph == ' ' || (inBanner && cell.glyph == 178)) << x << "," << y;
    }
    // The blank column after each of the first five letters.
    for (int gap : {16, 28, 40, 52, 64})
      EXPECT_EQ(Shown().At(gap, y).glyph, ' ') << gap << "," << y;
  }
  // Each letter reaches its outer columns somewhere, so the banner truly spans 5 to 75.
  for (int x : {5, 15, 17, 27, 29, 39, 41, 51, 53, 63, 65, 75}) {
    bool shaded = false;
    for (int y = 3; y <= 9; ++y)
      shaded = shaded || Shown().At(x, y).glyph == 178;
    EXPECT_TRUE(shaded) << "column " << x;
  }
}

TEST_F(TitleScreenTest, WordsLineAndVersion) {
  ShowTitleScreen(console, settings);
  EXPECT_EQ(ShownRow(11, 38, 42), " The ");
  EXPECT_EQ(ShownAttr(39, 11), kCyanOnBlack);

  EXPECT_EQ(ShownRow(13), std::string(21, ' ') + "Data       Communications       Program" +
                              std::string(20, ' '));
  struct Word {
    int column;
    int length;
  };
  for (const Word& word : {Word{22, 4}, Word{33, 14}, Word{54, 7}}) {
    EXPECT_EQ(ShownAttr(word.column, 13), kYellowOnBlack) << word.column;
    for (int x = word.column + 1; x < word.column + word.length; ++x)
      EXPECT_EQ(ShownAttr(x, 13), kCyanOnBlack) << x;
  }

  EXPECT_EQ(ShownRow(20, 36, 44), " (V1.79) ");
  for (int x = 37; x <= 43; ++x)
    EXPECT_EQ(ShownAttr(x, 20), 0x0C) << x;
  EXPECT_EQ(terminal.lastCursor.shape, screen::CursorShape::kHidden);
}

TEST_F(TitleScreenTest, HoldsFor2500MsAndLeavesTypedKeysForTheMainMenu) {
  terminal.Type(Char('x'));
  terminal.Type(kAltP, 1000);
  ShowTitleScreen(console, settings);
  EXPECT_EQ(clock.Now(), 2500);
  EXPECT_EQ(terminal.KeysLeft(), 2u);
  EXPECT_EQ(console.GetKey(), Char('x'));
  EXPECT_EQ(console.GetKey(), kAltP);
}

TEST_F(TitleScreenTest, EndsOnAClearScreenWithTheTransmitColoursSet) {
  struct Case {
    std::uint8_t transmit;
    std::uint8_t background;
    std::uint8_t attribute;
  };
  // Colour bytes beyond the palette count only through their low bits.
  for (const Case& c : {Case{14, 1, 0x1E}, Case{0x2E, 0x19, 0x1E}, Case{15, 0, 0x0F}}) {
    settings.TransmitTextColour = c.transmit;
    settings.BackgroundColour = c.background;
    ShowTitleScreen(console, settings);
    EXPECT_EQ(console.Image(), screen::ScreenImage{}) << int{c.transmit};
    EXPECT_EQ(console.TextAttribute(), c.attribute) << int{c.transmit};
    // The next title screen starts from the console's start-up colours again.
    console.SetTextAttribute(kStartUp);
  }
}

}  // namespace
}  // namespace toblix::app
