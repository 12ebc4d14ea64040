// The one rendering of cells as text for tests: each glyph as the character the PC shows for
// its code page 437 code, written as UTF-8 (printable ASCII as itself). Attributes are checked
// separately where colour is the point, or as two hex digits a cell in a whole-screen file.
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

// A whole screen as kept in a .screen file: its 25 rows of glyphs, a blank line, then its 25
// rows of attributes.
std::string ScreenFile(const screen::ScreenImage& image);
// Compares image with folder/name.screen row by row, so a failure names the row (and says
// glyphs or attributes). With TOBLIX_UPDATE_SCREENS set it writes the file instead; look at
// the difference before committing it.
void ExpectScreen(const std::string& folder, const std::string& name,
                  const screen::ScreenImage& image);

}  // namespace toblix::testing
