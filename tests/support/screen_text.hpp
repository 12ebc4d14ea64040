// Renders cells as text for comparisons: each glyph as itself when printable ASCII, the
// box-drawing and block glyphs the program uses as their Unicode characters, anything else
// as '?'. Attributes are checked separately where colour is the point.
#pragma once

#include <string>
#include <vector>

#include "base/screen_image.hpp"

namespace toblix::testing {

std::string GlyphText(std::uint8_t glyph);
// Row y (1-based) as text, columns x1..x2.
std::string RowText(const screen::ScreenImage& image, int y, int x1 = 1, int x2 = 80);
// The whole screen, 25 lines, trailing blanks kept.
std::vector<std::string> ScreenLines(const screen::ScreenImage& image);

}  // namespace toblix::testing
