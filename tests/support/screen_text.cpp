/*
 * Renders a screen image as UTF-8 text and compares it with a stored file. One glyph code passes
 * through the code page 437 table into a string, rows are built from glyphs, and the whole-screen
 * form is built from rows followed by the attributes as hex. ExpectScreen writes that form out or
 * checks it against the file line by line, so both sides share one layout. Coordinates are 1-based
 * throughout.
 */
#include "support/screen_text.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "platform/cp437.hpp"

namespace toblix::testing {
namespace {

// Encodes in one, two or three bytes; there is no four-byte form, so c must lie below 0x10000. For
// example U+2592 gives E2 96 92.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// getline drops each newline, and a newline at the very end adds no empty last line.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

}  // namespace

std::string GlyphText(std::uint8_t glyph) {
  std::string out;
  AppendUtf8(out, platform::Cp437ToUnicode(glyph));
  return out;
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

std::string ScreenFile(const screen::ScreenImage& image) {
  std::string out;
  for (const std::string& line : ScreenLines(image))
    out += line + '\n';
  out += '\n';
  static constexpr char kHex[] = "0123456789abcdef";
  for (int y = 1; y <= screen::kRows; ++y) {
    for (int x = 1; x <= screen::kColumns; ++x) {
      const std::uint8_t a = image.At(x, y).attribute;
      // High half first: attribute 0x1F is written as "1f".
      out += kHex[a >> 4];
      out += kHex[a & 0x0F];
    }
    out += '\n';
  }
  return out;
}

void ExpectScreen(const std::string& folder, const std::string& name,
                  const screen::ScreenImage& image) {
  const std::string path = folder + "/" + name + ".screen";
  const std::string actual = ScreenFile(image);
  const char* update = std::getenv("TOBLIX_UPDATE_SCREENS");
  // A variable that is set but empty counts as not set, so the comparison still runs.
  if (update != nullptr && *update != '\0') {
    std::ofstream(path, std::ios::binary) << actual;
    return;
  }
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in.good()) << "no expected screen " << path;
  std::stringstream expected;
  expected << in.rdbuf();
  const std::vector<std::string> want = Lines(expected.str()), got = Lines(actual);
  // Equal sizes are required before the loop, since it indexes both lists by the same i.
  ASSERT_EQ(got.size(), want.size()) << name << ": the expected screen is not a whole screen";
  for (std::size_t i = 0; i < want.size(); ++i) {
    const int line = static_cast<int>(i) + 1;
    const bool text = line <= screen::kRows;
    const int row = text ? line : line - screen::kRows - 1;
    EXPECT_EQ(got[i], want[i]) << name << ": row " << row << (text ? " (glyphs)" : " (attributes)");
  }
}

}  // namespace toblix::testing
