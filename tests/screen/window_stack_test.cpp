/*
 * Checks the stack of framed boxes laid over the screen and the helpers that write, save and
 * restore cells inside the current window. Opening a box keeps the covered cells together with the
 * window, cursor and text attribute, draws frame and title and makes the inside current; closing
 * puts all that back, so boxes have to be closed in reverse order. Several tests fill the screen
 * with a pattern first, so that a cell restored to the wrong place shows up when whole images are
 * compared.
 */
#include "screen/window_stack.hpp"

#include <gtest/gtest.h>

#include "support/console_fixture.hpp"

namespace toblix::screen {
namespace {

class WindowStackTest : public testing::ConsoleTest {
 protected:
  WindowStack stack{console};

  // Letters repeat every 26 cells and attributes every 128, so the same pair comes again only
  // after 1664 cells and a shifted row or column cannot pass for the right one.
  void FillScreen() {
    for (int i = 0; i < kCellCount; ++i) {
      console.Image().cells[static_cast<std::size_t>(i)] = {static_cast<std::uint8_t>('a' + i % 26),
                                                            static_cast<std::uint8_t>(i % 128)};
    }
  }
};

TEST_F(WindowStackTest, BoxDrawsFrameAndCentredTitleAndMakesTheInsideCurrent) {
  // The inside is 12 wide and the title 6, which leaves three frame cells on each side. The first
  // attribute is the title's, the second the frame's.
  stack.OpenBox(10, 5, 23, 8, " Help ", 0x1F, 0x1E, kFrameDouble);
  EXPECT_EQ(Row(5, 10, 23), "╔═══ Help ═══╗");
  EXPECT_EQ(Row(6, 10, 10) + Row(6, 23, 23), "║║");
  EXPECT_EQ(Row(8, 10, 23), "╚════════════╝");
  EXPECT_EQ(AttrAt(15, 5), 0x1F);
  EXPECT_EQ(AttrAt(10, 5), 0x1E);
  EXPECT_EQ(console.CurrentWindow(), (Window{11, 6, 22, 7}));
}

TEST_F(WindowStackTest, FrameSets) {
  struct Case {
    int style;
    const char* top;
    const char* side;
    const char* bottom;
  };
  // The inside keeps the covered letters; every border cell, blank or not, is in frameAttr.
  for (const Case& c : {Case{0, "    ", " ab ", "    "}, Case{1, "┌──┐", "│ab│", "└──┘"},
                        Case{3, "────", " ab ", "    "}, Case{4, "════", " ab ", "    "},
                        Case{5, "╒══╕", "│ab│", "└──┘"}, Case{7, "╒══╕", "│ab│", "└──┘"}}) {
    // Columns 2 and 3 get 'a' and 'b', which must survive; the characters put under the border
    // must go, even in the styles that draw blanks there.
    for (int y = 1; y <= 3; ++y) {
      for (int x = 1; x <= 4; ++x)
        console.Image().At(x, y) = {static_cast<std::uint8_t>('a' + x - 2), 0x07};
    }
    // The title attribute 0 must not appear anywhere, as an empty title covers no cell.
    stack.OpenBox(1, 1, 4, 3, "", 0, 0x4E, c.style);
    EXPECT_EQ(Row(1, 1, 4), c.top) << c.style;
    EXPECT_EQ(Row(2, 1, 4), c.side) << c.style;
    EXPECT_EQ(Row(3, 1, 4), c.bottom) << c.style;
    for (int y = 1; y <= 3; ++y) {
      for (int x = 1; x <= 4; ++x) {
        const bool border = y != 2 || x == 1 || x == 4;
        EXPECT_EQ(AttrAt(x, y), border ? 0x4E : 0x07) << c.style << ": " << x << "," << y;
      }
    }
    stack.CloseBox();
  }
}

TEST_F(WindowStackTest, TitlesAreCutToTheBoxAndTo63Characters) {
  // Eight columns less the two corners leave room for six letters.
  stack.OpenBox(1, 1, 8, 3, "ABCDEFGHIJ", 0, 0, kFrameSingle);
  EXPECT_EQ(Row(1, 1, 8), "┌ABCDEF┐");
  stack.CloseBox();
  // 70 letters would fit between the corners of this box, so here the limit of 63 does the
  // cutting. Of the 15 free cells 7 go to the left, and the title runs from column 9 to 71.
  const std::string longTitle(70, 'T');
  stack.OpenBox(1, 1, 80, 3, longTitle, 0, 0, kFrameSingle);
  EXPECT_EQ(stack.Top()->title.size(), 63u);
  EXPECT_EQ(Row(1, 9, 71), std::string(63, 'T'));
  EXPECT_EQ(Row(1, 8, 8) + Row(1, 72, 72), "──");
}

TEST_F(WindowStackTest, NestedBoxesClosedInReverseOrderRestoreEverything) {
  FillScreen();
  console.SetWindow(1, 19, 80, 22);
  console.MoveCursor(7, 3);
  console.SetTextColour(14);
  console.SetTextBackground(1);
  const ScreenImage before = console.Image();

  stack.OpenBox(19, 8, 61, 10, "", 0x0C, 0x1E, kFrameDouble);
  console.SetTextColour(15);
  console.ClearWindow();
  console.WriteText("inside the first");
  // This box overlaps the first, so the cells it keeps are partly the first box's text. Its own
  // close brings back that text, and only the next close the screen beneath.
  stack.OpenBox(5, 9, 40, 14, " second ", 0x0C, 0x4E, kFrameSingle);
  console.SetTextBackground(4);
  console.ClearWindow();
  stack.CloseBox();
  stack.CloseBox();

  EXPECT_TRUE(console.Image() == before);
  EXPECT_EQ(console.CurrentWindow(), (Window{1, 19, 80, 22}));
  EXPECT_EQ(console.CursorX(), 7);
  EXPECT_EQ(console.CursorY(), 3);
  // Both boxes changed the colours after opening; 14 on background 1 from before the first one has
  // to come back.
  EXPECT_EQ(console.TextAttribute(), 0x1E);
  EXPECT_TRUE(stack.Empty());
}

TEST_F(WindowStackTest, OpenBoxKeepsTheCoveredInsideAndTheTextAttribute) {
  FillScreen();
  console.SetTextColour(12);
  const ScreenImage before = console.Image();
  // Opening draws the border alone. A caller that wants an empty inside has to clear it, in
  // colours it sets itself.
  stack.OpenBox(10, 5, 23, 8, "", 0x1F, 0x1E, kFrameSingle);
  for (int y = 6; y <= 7; ++y)
    EXPECT_EQ(Row(y, 11, 22), testing::RowText(before, y, 11, 22)) << y;
  EXPECT_EQ(console.TextAttribute(), 0x0C);
}

// The cells go back where they came from even when the window is no longer the box's inside,
// and for boxes too small to have one.
TEST_F(WindowStackTest, CloseBoxRestoresTheBoxRectangleWhateverWindowIsCurrent) {
  FillScreen();
  console.SetWindow(1, 19, 80, 22);
  const ScreenImage before = console.Image();
  stack.OpenBox(19, 8, 61, 10, " t ", 0x0C, 0x1E, kFrameDouble);
  console.SetWindow(1, 1, 80, 25);  // a caller that wandered off the inside
  stack.CloseBox();
  EXPECT_EQ(console.Image(), before);
  EXPECT_EQ(console.CurrentWindow(), (Window{1, 19, 80, 22}));

  // Two columns wide, two rows high and a single cell: none of these has room inside its border.
  for (auto [x1, y1, x2, y2] :
       {std::array{10, 10, 11, 12}, std::array{30, 4, 40, 5}, std::array{5, 5, 5, 5}}) {
    stack.OpenBox(x1, y1, x2, y2, "title", 0x0C, 0x1E, kFrameSingle);
    console.SetTextBackground(2);
    // The images can only match afterwards if this clear stays within the cells that CloseBox puts
    // back, although the box has no inside.
    console.ClearWindow();
    stack.CloseBox();
    EXPECT_EQ(console.Image(), before) << x1 << "," << y1 << "-" << x2 << "," << y2;
    EXPECT_EQ(console.CurrentWindow(), (Window{1, 19, 80, 22}));
  }
}

TEST_F(WindowStackTest, CloseBoxOnAnEmptyStackChangesNothing) {
  FillScreen();
  // Neither the whole screen nor a session window, so falling back to some default would be
  // noticed.
  console.SetWindow(3, 3, 9, 9);
  const ScreenImage before = console.Image();
  stack.CloseBox();
  EXPECT_TRUE(console.Image() == before);
  EXPECT_EQ(console.CurrentWindow(), (Window{3, 3, 9, 9}));
}

TEST_F(WindowStackTest, PutCellsAndStringsAreWindowRelativeAndCutAtTheRightEdge) {
  console.SetWindow(11, 2, 20, 4);
  console.MoveCursor(2, 2);
  // Window column 8 is screen column 18, and the window ends at column 20: three of the ten stars
  // fit.
  PutCells(console, 8, 1, 10, '*', 0x4F);
  // Window position 9,3 is screen position 19,4, where two letters fit and the rest is dropped,
  // not wrapped.
  PutWindowString(console, 9, 3, "hello", 0x1F);
  PutCells(console, 11, 1, 3, '!', 0);  // outside: nothing
  PutCells(console, 1, 4, 3, '!', 0);   // outside: nothing
  PutWindowString(console, 1, 1, "", 0);
  EXPECT_EQ(Row(2, 18, 21), "*** ");
  EXPECT_EQ(Row(4, 19, 21), "he ");
  EXPECT_EQ(AttrAt(19, 4), 0x1F);
  EXPECT_EQ(Row(5, 11, 13), "   ");
  EXPECT_EQ(console.CursorX(), 2);
  EXPECT_EQ(console.TextAttribute(), 0x07);
}

TEST_F(WindowStackTest, WindowAreaRoundTrip) {
  FillScreen();
  console.SetWindow(2, 2, 5, 3);
  // Four columns by two rows, with a glyph byte and an attribute byte for each cell.
  EXPECT_EQ(WindowAreaSize(console), 16);
  std::vector<std::uint8_t> area;
  // The vector comes in empty, so the save has to size it before the bytes below can be read.
  SaveWindowArea(console, area);
  EXPECT_EQ(area[0], console.Image().At(2, 2).glyph);
  EXPECT_EQ(area[1], console.Image().At(2, 2).attribute);
  const ScreenImage before = console.Image();
  console.ClearWindow();
  RestoreWindowArea(console, area);
  EXPECT_TRUE(console.Image() == before);
}

}  // namespace
}  // namespace toblix::screen
