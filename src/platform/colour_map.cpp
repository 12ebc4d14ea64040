// The PC-to-curses colour mapping; no curses calls, so it can be tested on its own.
#include "platform/colour_map.hpp"

#include <array>

namespace toblix::platform {
namespace {

// PC order: black, blue, green, cyan, red, magenta, brown, light grey. The terminal's: black,
// red, green, yellow (brown), blue, magenta, cyan, white (light grey).
constexpr std::array<int, 8> kPcToCurses{0, 4, 2, 6, 1, 5, 3, 7};
constexpr int kBright = 8;
constexpr int kFullPalette = 16;

}  // namespace

int CursesColour(int pc) {
  pc &= 15;
  return kPcToCurses[pc & 7] + (pc & kBright);
}

CellStyle StyleOf(std::uint8_t attribute, int colours) {
  const int fg = attribute & 15;
  const int bg = (attribute >> 4) & 7;
  CellStyle style;
  style.blink = (attribute & 0x80) != 0;
  if (colours <= 0) {
    style.bold = (fg & kBright) != 0;
    style.reverse = bg != 0;
    return style;
  }
  style.background = CursesColour(bg);
  if (colours >= kFullPalette) {
    style.foreground = CursesColour(fg);
  } else {
    style.foreground = CursesColour(fg & 7);
    style.bold = (fg & kBright) != 0;
  }
  return style;
}

}  // namespace toblix::platform
