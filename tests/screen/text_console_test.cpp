/*
 * Drives one text console through its public calls and compares the resulting cells, attributes,
 * cursor and clock with worked values. Two coordinate systems meet here: cursor moves count from 1
 * inside the current window, while Row and AttrAt read the whole screen, also from 1. The scroll
 * region calls differ again, taking screen columns and rows from 0 and ignoring the window. Text,
 * colour and window state carry over from call to call within a case, so the order of the calls
 * matters.
 */
#include "screen/text_console.hpp"

#include <gtest/gtest.h>

#include "support/console_fixture.hpp"

namespace toblix::screen {
namespace {

using testing::ConsoleTest;
namespace keys = testing::keys;

// Adds nothing to the shared fixture; it only gives these cases a suite name of their own.
class TextConsoleTest : public ConsoleTest {};

TEST_F(TextConsoleTest, StartsWholeScreenLightGreyOnBlack) {
  EXPECT_EQ(console.CurrentWindow(), (Window{1, 1, 80, 25}));
  EXPECT_EQ(console.TextAttribute(), 0x07);
  EXPECT_EQ(console.CursorX(), 1);
  EXPECT_EQ(console.CursorY(), 1);
}

TEST_F(TextConsoleTest, SetWindowIgnoresBadCornersAndHomesTheCursor) {
  console.SetWindow(1, 3, 80, 17);
  console.MoveCursor(5, 5);
  // In turn: left below 1, right past 80, left after right, top after bottom. A refused call must
  // also leave the cursor at 5,5, since only an accepted window homes it.
  for (auto [x1, y1, x2, y2] : {std::array{0, 1, 80, 25}, std::array{1, 1, 81, 25},
                                std::array{10, 5, 9, 6}, std::array{1, 6, 80, 5}}) {
    console.SetWindow(x1, y1, x2, y2);
  }
  EXPECT_EQ(console.CurrentWindow(), (Window{1, 3, 80, 17}));
  EXPECT_EQ(console.CursorX(), 5);
  console.SetWindow(1, 19, 80, 22);
  EXPECT_EQ(console.CursorX(), 1);
  EXPECT_EQ(console.CursorY(), 1);
}

TEST_F(TextConsoleTest, MoveCursorOutsideTheWindowIsIgnored) {
  console.SetWindow(1, 19, 80, 22);
  console.MoveCursor(3, 2);
  console.MoveCursor(81, 1);
  console.MoveCursor(1, 5);
  console.MoveCursor(0, 1);
  EXPECT_EQ(console.CursorX(), 3);
  EXPECT_EQ(console.CursorY(), 2);
  // The screen row, not the window row: top 19 plus cursor row 2, less 1, gives 20.
  EXPECT_EQ(console.Cursor().y, 20);
}

TEST_F(TextConsoleTest, ColoursKeepTheOtherHalfOfTheAttribute) {
  console.SetTextBackground(1);
  console.SetTextColour(14);
  EXPECT_EQ(console.TextAttribute(), 0x1E);
  // The background sits in the high half of the attribute; 9 keeps its low three bits, which is 1
  // again.
  console.SetTextBackground(9);  // only 0-7 show
  EXPECT_EQ(console.TextAttribute(), 0x1E);
  console.SetTextColour(31);  // low bits only
  EXPECT_EQ(console.TextAttribute(), 0x1F);
}

TEST_F(TextConsoleTest, WriteTextControlCharacters) {
  console.SetWindow(11, 5, 20, 7);
  console.WriteText("abc\rX");
  EXPECT_EQ(Row(5, 11, 13), "Xbc");
  console.WriteText("\n");  // LF keeps the column
  EXPECT_EQ(console.CursorX(), 2);
  EXPECT_EQ(console.CursorY(), 2);
  // From column 2 the first BS reaches column 1 and the other two stay there, so Y lands on row 6
  // and not on the line above.
  console.WriteText("\b\b\bY");  // BS stops at the left edge and erases nothing
  EXPECT_EQ(Row(6, 11, 13), "Y  ");
  EXPECT_EQ(Row(5, 11, 13), "Xbc");
  console.WriteText("\a");
  EXPECT_EQ(terminal.bells, 1);
  EXPECT_EQ(console.CursorX(), 2);
}

TEST_F(TextConsoleTest, WrapsAtTheRightEdgeAndScrollsOnlyTheWindow) {
  console.WriteText(std::string(80, '#'));  // a full screen row sits above the window
  console.SetWindow(1, 2, 10, 3);
  console.SetTextColour(2);
  // The tenth character wraps to the second row; the twentieth wraps past the bottom, so the
  // window scrolls at once and the cursor waits on a blank row.
  console.WriteText("0123456789abcdefghij");  // fills both rows, the last cell wraps & scrolls
  EXPECT_EQ(Row(1, 1, 10), "##########");
  EXPECT_EQ(Row(2, 1, 10), "abcdefghij");
  EXPECT_EQ(Row(3, 1, 10), "          ");
  EXPECT_EQ(AttrAt(1, 3), 0x02);  // the new row is blanked in the current attribute
  EXPECT_EQ(Row(2, 11, 12), "  ");
  EXPECT_EQ(console.CursorX(), 1);
  EXPECT_EQ(console.CursorY(), 2);
}

TEST_F(TextConsoleTest, NumbersAreRightAligned) {
  console.WriteNumber(42, 5);
  // A number wider than its field is written in full, not cut.
  console.WriteNumber(123456, 3);
  EXPECT_EQ(Row(1, 1, 11), "   42123456");
}

TEST_F(TextConsoleTest, ClearWindowAndClearToEolStayInsideTheWindow) {
  console.WriteText(std::string(80 * 3, 'x'));
  console.SetWindow(5, 2, 10, 3);
  console.SetTextBackground(1);
  // Window column 3 is screen column 7, so clearing to the end of the line blanks 7 to 10 and
  // spares 11 onwards.
  console.MoveCursor(3, 1);
  console.ClearToEol();
  EXPECT_EQ(Row(2, 1, 12), "xxxxxx    xx");
  EXPECT_EQ(console.CursorX(), 3);
  console.ClearWindow();
  EXPECT_EQ(Row(3, 1, 12), "xxxx      xx");
  EXPECT_EQ(AttrAt(5, 3), 0x17);
}

TEST_F(TextConsoleTest, ScrollRegionMovesCellsAndBlanksTheFreedRows) {
  for (int y = 1; y <= 5; ++y) {
    console.MoveCursor(1, y);
    console.WriteText(std::string(1, static_cast<char>('0' + y)));
  }
  // Rows holding 2, 3, 4 become blank, 2, 3; the 4 pushed out is lost, so scrolling back up does
  // not restore it.
  console.ScrollRegionDown(1, 0, 1, 79, 3, 0x10);  // rows 2-4 on screen
  EXPECT_EQ(Row(1, 1, 1) + Row(2, 1, 1) + Row(3, 1, 1) + Row(4, 1, 1) + Row(5, 1, 1), "1 235");
  EXPECT_EQ(AttrAt(1, 2), 0x10);
  console.ScrollRegionUp(1, 0, 1, 79, 3, 0x20);
  EXPECT_EQ(Row(1, 1, 1) + Row(2, 1, 1) + Row(3, 1, 1) + Row(4, 1, 1) + Row(5, 1, 1), "123 5");
  EXPECT_EQ(AttrAt(1, 4), 0x20);
}

TEST_F(TextConsoleTest, ScrollRegionIgnoresThePartOffTheScreen) {
  for (int y = 21; y <= 25; ++y) {
    // Column 79 rather than 80: a character in the last cell of row 25 would wrap and scroll the
    // screen.
    console.MoveCursor(79, y);
    console.WriteText(std::string(1, static_cast<char>('0' + y - 20)));
  }
  console.ScrollRegionUp(1, 78, 22, 120, 40, 0x30);  // columns 79-80, rows 23-25 on screen
  EXPECT_EQ(Row(21, 79, 79) + Row(22, 79, 79) + Row(23, 79, 79) + Row(24, 79, 79) + Row(25, 79, 79),
            "1245 ");
  EXPECT_EQ(AttrAt(80, 25), 0x30);
  const ScreenImage before = console.Image();
  console.ScrollRegionDown(1, 80, 0, 90, 24, 0x30);  // wholly off the screen
  console.ScrollRegionUp(1, -10, -5, -1, 3, 0x30);
  console.ScrollRegionUp(1, 5, 9, 4, 12, 0x30);  // right edge before the left: empty
  EXPECT_EQ(console.Image(), before);
}

// An extended key comes whole, with its scan code; an ordinary key's scan code reads as 0.
TEST_F(TextConsoleTest, KeysComeWhole) {
  terminal.Type(keys::kF1);
  terminal.Type(keys::kEnter);
  EXPECT_TRUE(console.KeyWaiting());
  EXPECT_EQ(console.GetKey(), (screen::PcKey{0, 59}));
  // What still waits is Enter, not a second half of F1.
  EXPECT_TRUE(console.KeyWaiting());
  EXPECT_EQ(console.GetKey(), (screen::PcKey{13, 0}));
  EXPECT_FALSE(console.KeyWaiting());
}

TEST_F(TextConsoleTest, AKeyReadShowsTheScreenBeforeItWaits) {
  // The key is due at 500 ms, so the read has to wait and the clock shows how long.
  terminal.Type(keys::Char('k'), 500);
  console.WriteText("hello");
  EXPECT_EQ(console.ReadWholeKey(), 'k');
  EXPECT_EQ(testing::RowText(terminal.lastPresented, 1, 1, 5), "hello");
  EXPECT_EQ(clock.Now(), 500);
}

TEST_F(TextConsoleTest, DelayMovesTheClockWithoutReadingKeys) {
  terminal.Type(keys::Char('z'));
  console.DelayMs(2500);
  EXPECT_EQ(clock.Now(), 2500);
  EXPECT_EQ(terminal.KeysLeft(), 1u);
}

}  // namespace
}  // namespace toblix::screen
