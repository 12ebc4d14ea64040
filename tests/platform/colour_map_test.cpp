// The PC colours on a curses terminal, with 16, 8 and no colours.
#include "platform/colour_map.hpp"

#include <gtest/gtest.h>

namespace toblix::platform {
namespace {

TEST(ColourMapTest, PcColoursInTerminalOrder) {
  // Black, Blue, Green, Cyan, Red, Magenta, Brown, LightGray, then the bright ones.
  const int expected[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
  for (int pc = 0; pc < 16; ++pc)
    EXPECT_EQ(CursesColour(pc), expected[pc]) << pc;
}

TEST(ColourMapTest, Attributes) {
  const struct {
    std::uint8_t attribute;
    int colours;
    CellStyle style;
  } cases[] = {
      {0x07, 16, {7, 0, false, false, false}},
      {0x1E, 16, {11, 4, false, false, false}},   // Yellow on Blue
      {0x1E, 8, {3, 4, true, false, false}},      // bright foreground as bold
      {0x4F, 256, {15, 1, false, false, false}},  // White on Red
      {0x6C, 8, {1, 3, true, false, false}},      // LightRed on Brown
      {0x9F, 16, {15, 4, false, false, true}},    // blink bit
      {0x07, 0, {7, 0, false, false, false}},     // monochrome
      {0x70, 0, {7, 0, false, true, false}},      // lit background: reverse
      {0x0F, 0, {7, 0, true, false, false}},      // bright: bold
  };
  for (const auto& c : cases) {
    EXPECT_EQ(StyleOf(c.attribute, c.colours), c.style)
        << int{c.attribute} << " with " << c.colours;
  }
}

}  // namespace
}  // namespace toblix::platform
