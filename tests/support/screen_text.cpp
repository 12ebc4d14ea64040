/*
 * Turns screen cells into text that tests can compare with string literals. ScreenLines builds its
 * rows with RowText, which joins what GlyphText gives for each cell. A box glyph takes several
 * bytes, so a byte offset into a row matches its column only after plain ASCII.
 */
#include "screen_text.hpp"

namespace toblix::testing {

std::string GlyphText(std::uint8_t glyph) {
  switch (glyph) {
    case 0xB1:
      return "▒";
    case 0xB2:
      return "▓";
    case 0xB3:
      return "│";
    case 0xBA:
      return "║";
    case 0xBB:
      return "╗";
    case 0xBC:
      return "╝";
    case 0xBF:
      return "┐";
    case 0xC0:
      return "└";
    case 0xC4:
      return "─";
    case 0xC8:
      return "╚";
    case 0xC9:
      return "╔";
    case 0xCD:
      return "═";
    case 0xD5:
      return "╒";
    case 0xB8:
      return "╕";
    case 0xD9:
      return "┘";
    case 0xDA:
      return "┌";
    default:
      break;
  }
  // A cell holding a real '?' reads the same as an unlisted glyph.
  if (glyph >= 0x20 && glyph < 0x7F) return std::string(1, static_cast<char>(glyph));
  return "?";
}

std::string RowText(const screen::ScreenImage& image, int y, int x1, int x2) {
  std::string out;
  for (int x = x1; x <= x2; ++x)
    out += GlyphText(image.At(x, y).glyph);
  return out;
}

std::vector<std::string> ScreenLines(const screen::ScreenImage& image) {
  std::vector<std::string> lines;
  for (int y = 1; y <= screen::kRows; ++y)
    lines.push_back(RowText(image, y));
  return lines;
}

}  // namespace toblix::testing
