// Which block of rows a new picture shows moved up by one, and when there is none.
#include "screen/scrolled_rows.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace toblix::screen {
namespace {

// A picture whose rows carry the given texts (row 0 first); the rest stay blank.
ScreenImage Picture(const std::vector<std::string>& rows) {
  ScreenImage image;
  for (std::size_t y = 0; y < rows.size(); ++y) {
    for (std::size_t x = 0; x < rows[y].size(); ++x)
      image.cells[y * kColumns + x].glyph = static_cast<std::uint8_t>(rows[y][x]);
  }
  return image;
}

TEST(FindScrolledUp, FindsTheBlockThatMovedUpAndTheRowItLeaves) {
  struct Case {
    const char* what;
    std::vector<std::string> was;
    std::vector<std::string> now;
    std::optional<ScrolledRows> expected;
  };
  const Case cases[] = {
      {"a line at the bottom of a full window",
       {"menu", "a", "b", "c", "d", "frame"},
       {"menu", "b", "c", "d", "e", "frame"},
       ScrolledRows{1, 4}},
      {"nothing changed", {"menu", "a", "b"}, {"menu", "a", "b"}, std::nullopt},
      {"a line written below the others", {"a", "b"}, {"a", "b", "c"}, std::nullopt},
      {"one moved row is not worth a scroll", {"x", "a", "b"}, {"x", "b", "c"}, std::nullopt},
      // Blank rows inside the window move with it; the block still counts as one.
      {"a window with blank rows",
       {"t", "a", "", "", "b", "f"},
       {"t", "", "", "b", "c", "f"},
       ScrolledRows{1, 4}},
      {"an empty screen", std::vector<std::string>(25, ""), {}, std::nullopt},
      {"the larger of two blocks",
       {"a", "b", "c", "x", "p", "q", "r", "s"},
       {"b", "c", "c2", "x", "q", "r", "s", "t"},
       ScrolledRows{4, 7}},
      {"moved down is not moved up", {"a", "b", "c", "d"}, {"z", "a", "b", "c"}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(FindScrolledUp(Picture(c.was), Picture(c.now)), c.expected);
  }
}

TEST(FindScrolledUp, ABlockEndingAtTheBottomRowLeavesThatRowToDraw) {
  std::vector<std::string> was(25);
  std::vector<std::string> now(25);
  for (int y = 0; y < 25; ++y) {
    was[y] = "line " + std::to_string(y);
    now[y] = "line " + std::to_string(y + 1);
  }
  EXPECT_EQ(FindScrolledUp(Picture(was), Picture(now)), (ScrolledRows{0, 24}));
}

}  // namespace
}  // namespace toblix::screen
