// The code page 437 table: known glyphs, a reverse for every code, and a printable stand-in
// for every code when the terminal cannot show Unicode.
#include "platform/cp437.hpp"

#include <gtest/gtest.h>

#include <set>

namespace toblix::platform {
namespace {

// Checks the conversion between code page 437 bytes and Unicode, and the fallback used when
// Unicode cannot be shown. Two tables pin chosen glyphs, while two loops run over all 256 codes
// and check what a table cannot: that no two codes share a glyph and that each glyph leads back to
// its code. The remaining cases cover characters outside the code page, which either share a
// look-alike's code or give no code.
TEST(Cp437Test, KnownGlyphs) {
  const struct {
    std::uint8_t code;
    char32_t unicode;
  } known[] = {
      {0x01, U'\u263A'}, {0x03, U'\u2665'}, {0x0F, U'\u263C'}, {0x10, U'\u25BA'}, {0x1B, U'\u2190'},
      {0x1F, U'\u25BC'}, {0x20, U' '},      {0x41, U'A'},      {0x7E, U'~'},      {0x7F, U'\u2302'},
      {0x80, U'\u00C7'}, {0x9E, U'\u20A7'}, {0xB0, U'\u2591'}, {0xB3, U'\u2502'}, {0xC4, U'\u2500'},
      {0xC9, U'\u2554'}, {0xCD, U'\u2550'}, {0xDB, U'\u2588'}, {0xE1, U'\u00DF'}, {0xE3, U'\u03C0'},
      {0xF8, U'\u00B0'}, {0xFE, U'\u25A0'}, {0xFF, U'\u00A0'},
  };
  for (const auto& k : known) {
    EXPECT_EQ(Cp437ToUnicode(k.code), k.unicode) << int{k.code};
    EXPECT_EQ(UnicodeToCp437(k.unicode), k.code) << int{k.code};
  }
}

TEST(Cp437Test, AllCodesAreDistinctPrintableGlyphsThatMapBack) {
  std::set<char32_t> seen;
  // The counter is an int because a std::uint8_t would wrap from 255 to 0 and the loop would not
  // end.
  for (int i = 0; i < 256; ++i) {
    const auto code = static_cast<std::uint8_t>(i);
    const char32_t u = Cp437ToUnicode(code);
    EXPECT_TRUE(seen.insert(u).second) << "duplicate glyph for " << i;
    // The bounds leave in U+00A0, the glyph of 0xFF, and code 0x7F passes because its glyph is
    // U+2302 and not DEL.
    EXPECT_FALSE(u < 0x20 || (u >= 0x7F && u < 0xA0)) << "control character for " << i;
    EXPECT_FALSE(u >= 0xD800 && u <= 0xDFFF) << i;
    EXPECT_LE(u, char32_t{0xFFFF}) << i;
    EXPECT_EQ(UnicodeToCp437(u), code) << i;
  }
}

TEST(Cp437Test, LookAlikesAndUnknowns) {
  // Look-alikes work one way: 0xE1 gives U+00DF, yet beta also gives 0xE1, so a character may come
  // back changed.
  EXPECT_EQ(UnicodeToCp437(U'\u03B2'), 0xE1);  // beta
  EXPECT_EQ(UnicodeToCp437(U'\u03BC'), 0xE6);  // mu
  EXPECT_EQ(UnicodeToCp437(U'\u2126'), 0xEA);  // Ohm sign
  EXPECT_EQ(UnicodeToCp437(U'\u20AC'), std::nullopt);
  EXPECT_EQ(UnicodeToCp437(U'\x07'), std::nullopt);
  EXPECT_EQ(UnicodeToCp437(U'\u00A4'), std::nullopt);
}

TEST(Cp437Test, FallbackIsAlwaysPrintableAscii) {
  for (int i = 0; i < 256; ++i) {
    const FallbackGlyph f = Cp437Fallback(static_cast<std::uint8_t>(i));
    EXPECT_GE(f.ascii, 0x20) << i;
    EXPECT_LT(f.ascii, 0x7F) << i;
    // Printable ASCII must stay itself and ask for no line glyph, or ordinary text would change on
    // such a terminal.
    if (i >= 0x20 && i < 0x7F) {
      EXPECT_EQ(f.ascii, static_cast<char>(i));
      EXPECT_EQ(f.line, LineGlyph::kNone);
    }
  }
}

TEST(Cp437Test, FallbackForBoxDrawing) {
  const struct {
    std::uint8_t code;
    char ascii;
    LineGlyph line;
  } boxes[] = {
      {0xC4, '-', LineGlyph::kHorizontal}, {0xCD, '=', LineGlyph::kHorizontal},
      {0xB3, '|', LineGlyph::kVertical},   {0xBA, '|', LineGlyph::kVertical},
      {0xDA, '+', LineGlyph::kUpperLeft},  {0xC9, '+', LineGlyph::kUpperLeft},
      {0xBF, '+', LineGlyph::kUpperRight}, {0xBB, '+', LineGlyph::kUpperRight},
      {0xC0, '+', LineGlyph::kLowerLeft},  {0xC8, '+', LineGlyph::kLowerLeft},
      {0xD9, '+', LineGlyph::kLowerRight}, {0xBC, '+', LineGlyph::kLowerRight},
      {0xC3, '+', LineGlyph::kTeeRight},   {0xB4, '+', LineGlyph::kTeeLeft},
      {0xC2, '+', LineGlyph::kTeeDown},    {0xC1, '+', LineGlyph::kTeeUp},
      {0xC5, '+', LineGlyph::kCross},      {0xDB, '#', LineGlyph::kBlock},
      {0xB1, '#', LineGlyph::kShadeHeavy}, {0x82, 'e', LineGlyph::kNone},
  };
  // Single and double lines share a LineGlyph but may differ in ASCII, as 0xC4 gives '-' and 0xCD
  // gives '='.
  for (const auto& b : boxes) {
    const FallbackGlyph f = Cp437Fallback(b.code);
    EXPECT_EQ(f.ascii, b.ascii) << int{b.code};
    EXPECT_EQ(f.line, b.line) << int{b.code};
  }
}

}  // namespace
}  // namespace toblix::platform
