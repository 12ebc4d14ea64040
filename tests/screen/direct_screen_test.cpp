/*
 * Checks the writes that go straight to screen cells, past the window and the cursor, and the
 * presets that switch the console between its session windows. Positions are screen columns and
 * rows counted from 1, and the results are read back as single rows, attributes or whole images.
 * SetUp puts a small window and a moved cursor in place before each test, so the write tests can
 * end by proving that window, cursor and text attribute were left alone.
 */
#include "screen/direct_screen.hpp"

#include <gtest/gtest.h>

#include <climits>

#include "screen/session_windows.hpp"
#include "support/console_fixture.hpp"

namespace toblix::screen {
namespace {

class DirectScreenTest : public testing::ConsoleTest {
 protected:
  // The window and cursor are those from SetUp; 0x07 is the console's starting attribute, which
  // SetUp does not change.
  void ExpectUntouchedState() {
    EXPECT_EQ(console.CursorX(), 4);
    EXPECT_EQ(console.CursorY(), 2);
    EXPECT_EQ(console.CurrentWindow(), (Window{1, 19, 80, 22}));
    EXPECT_EQ(console.TextAttribute(), 0x07);
  }
  void SetUp() override {
    console.SetWindow(1, 19, 80, 22);
    // Setting a window homes the cursor, so this move has to come second.
    console.MoveCursor(4, 2);
  }
};

TEST_F(DirectScreenTest, DirectWriteCutsAt80AndRunsOnToTheNextRow) {
  DirectWrite(console, 1, 1, 11, 1, std::string(90, 'x'));
  EXPECT_EQ(Row(1), std::string(80, 'x'));
  EXPECT_EQ(Row(2, 1, 1), " ");
  // Columns 75 to 80 take "012345"; the other four characters go on at column 1 of row 4. Colour
  // 14 on background 1 gives 14 + 16 * 1 = 0x1E.
  DirectWrite(console, 75, 3, 14, 1, "0123456789");
  EXPECT_EQ(Row(3, 75, 80), "012345");
  EXPECT_EQ(Row(4, 1, 5), "6789 ");
  EXPECT_EQ(AttrAt(2, 4), 0x1E);
  DirectWrite(console, 78, 25, 15, 0, "ABCDEF");  // past the last cell: dropped
  EXPECT_EQ(Row(25, 78, 80), "ABC");
  // Characters 0 to 5 would fall on columns -5 to 0, so '6' is the first to reach the screen, at
  // column 1.
  DirectWrite(console, -5, 1, 15, 0, "0123456");  // before the first cell: dropped
  EXPECT_EQ(Row(1, 1, 2), "6x");
  const ScreenImage before = console.Image();
  // With such values a plain int cell offset like (y - 1) * 80 + x would overflow, so they have to
  // be refused without wrapping round onto the screen.
  for (auto [x, y] : {std::pair{INT_MAX, INT_MAX}, {INT_MIN, INT_MIN}, {INT_MAX, INT_MIN}})
    DirectWrite(console, x, y, 15, 0, "far away");
  EXPECT_EQ(console.Image(), before);
  ExpectUntouchedState();
}

TEST_F(DirectScreenTest, WriteAtRefusesPositionsOffTheScreen) {
  const ScreenImage before = console.Image();
  // Each pair is one step outside a single edge: left, right, top, bottom.
  for (auto [x, y] : {std::pair{0, 1}, {81, 1}, {1, 0}, {1, 26}})
    WriteAt(console, x, y, "Z", 7, 0);
  WriteAt(console, 5, 5, "", 7, 0);
  EXPECT_TRUE(console.Image() == before);
  // The last cell takes 'Q', and 'R' has nowhere to go.
  WriteAt(console, 80, 25, "QR", 12, 0);
  EXPECT_EQ(Row(25, 80, 80), "Q");
  ExpectUntouchedState();
}

TEST_F(DirectScreenTest, WriteCentred) {
  // Of the 77 free columns 38 stay on the left, so the text starts at column 39.
  WriteCentred(console, 11, "The", 3, 0);
  EXPECT_EQ(Row(11, 39, 41), "The");
  WriteCentred(console, 5, std::string(79, 'w'), 3, 0);
  EXPECT_EQ(Row(5, 1, 79), std::string(79, 'w'));
  const ScreenImage before = console.Image();
  // 79 characters are the longest text drawn; from 80 on nothing is written, not even a cut
  // version.
  WriteCentred(console, 6, std::string(80, 'v'), 3, 0);
  WriteCentred(console, 6, std::string(100, 'v'), 3, 0);
  EXPECT_TRUE(console.Image() == before);
}

TEST_F(DirectScreenTest, SaveAndRestoreScreenUseTheCellFormat) {
  WriteAt(console, 3, 2, "ok", 14, 1);
  ScreenBuffer buffer{};
  SaveScreen(console, buffer);
  // Two bytes a cell, glyph first, rows one after another: column 3 of row 2 is (80 + 2) * 2 =
  // 164, with its attribute at 165.
  const std::size_t index = ((2 - 1) * 80 + (3 - 1)) * 2;
  EXPECT_EQ(buffer[index], 'o');
  EXPECT_EQ(buffer[index + 1], 0x1E);
  const ScreenImage before = console.Image();
  console.ClearWindow();
  DirectWrite(console, 1, 1, 1, 1, "zzz");
  RestoreScreen(console, buffer);
  EXPECT_TRUE(console.Image() == before);
}

TEST_F(DirectScreenTest, CursorShapes) {
  const std::pair<int, CursorShape> table[] = {
      {0, CursorShape::kHidden}, {1, CursorShape::kBlock}, {2, CursorShape::kUnderline}};
  for (auto [n, shape] : table) {
    SetCursorShape(console, n);
    EXPECT_EQ(console.GetCursorShape(), shape);
  }
  // A number outside the table changes nothing, so the underline from the last entry stays.
  SetCursorShape(console, 3);
  EXPECT_EQ(console.GetCursorShape(), CursorShape::kUnderline);
}

TEST_F(DirectScreenTest, SessionWindows) {
  config::Settings settings = config::DefaultSettings(true);
  settings.BackgroundColour = 9;  // shows as its low three bits

  // The given cursor is relative to the window: row 3 of a window starting at row 19 is screen row
  // 21.
  SelectTransmitWindow(console, settings, {5, 3}, false);
  EXPECT_EQ(console.CurrentWindow(), (Window{1, 19, 80, 22}));
  EXPECT_EQ(console.Cursor(), (CursorState{5, 21, CursorShape::kBlock}));
  EXPECT_EQ(console.TextAttribute(), 0x1E);
  SelectTransmitWindow(console, settings, {5, 3}, true);
  EXPECT_EQ(console.GetCursorShape(), CursorShape::kUnderline);

  SelectTypeAheadWindow(console, settings, {2, 4}, true);
  EXPECT_EQ(console.Cursor(), (CursorState{2, 22, CursorShape::kUnderline}));
  EXPECT_EQ(console.TextAttribute(), 0x1F);

  SelectReceiveWindow(console, settings);
  EXPECT_EQ(console.CurrentWindow(), (Window{1, 3, 80, 17}));
  EXPECT_EQ(console.Cursor(), (CursorState{1, 3, CursorShape::kHidden}));
  EXPECT_EQ(console.TextAttribute(), 0x17);

  // A wrong colour and a visible cursor go in first, so that the zoom window has to set both
  // itself.
  console.SetTextColour(4);
  ShowBlockCursor(console);
  SelectZoomWindow(console, settings);
  EXPECT_EQ(console.CurrentWindow(), (Window{1, 3, 80, 22}));
  EXPECT_EQ(console.Cursor(), (CursorState{1, 3, CursorShape::kHidden}));
  EXPECT_EQ(console.TextAttribute(), 0x17);

  // Unlike the zoom window, the full screen keeps the current colours: 4 on background 1 is 0x14.
  console.SetTextColour(4);
  SelectFullScreen(console);
  EXPECT_EQ(console.CurrentWindow(), (Window{1, 1, 80, 25}));
  EXPECT_EQ(console.Cursor(), (CursorState{1, 1, CursorShape::kHidden}));
  EXPECT_EQ(console.TextAttribute(), 0x14);
}

}  // namespace
}  // namespace toblix::screen
