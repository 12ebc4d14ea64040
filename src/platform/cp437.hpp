// Code page 437, the character set of the cell image, against Unicode: every one of the 256
// codes has its own glyph (the PC shows codes 0-31 and 127 as symbols, not as controls), and a
// stand-in of plain ASCII or a line-drawing class for terminals that cannot show Unicode.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace toblix::platform {

// The glyph the PC shows for code. Distinct for all 256 codes; code 0 (shown blank on the PC)
// is a figure space, so it stays apart from the blank 20h and the no-break space FFh.
char32_t Cp437ToUnicode(std::uint8_t code);

// The code page 437 code whose glyph is ch, or nullopt. A few look-alikes that keyboards
// produce (Greek beta for sharp s, micro sign for mu, Ohm sign for omega) map as well.
std::optional<std::uint8_t> UnicodeToCp437(char32_t ch);

// What a terminal without Unicode can draw for a code: the terminal's line-drawing set when it
// has one (double lines become single ones), else the ASCII character.
enum class LineGlyph : std::uint8_t {
  kNone,
  kHorizontal,
  kVertical,
  kUpperLeft,
  kUpperRight,
  kLowerLeft,
  kLowerRight,
  kTeeRight,  // ├, the stem points right
  kTeeLeft,   // ┤
  kTeeDown,   // ┬
  kTeeUp,     // ┴
  kCross,
  kBlock,
  kShadeLight,
  kShadeHeavy,
  kBullet,
  kDegree,
  kPlusMinus,
  kLessEqual,
  kGreaterEqual,
  kPi,
  kSterling,
  kDiamond,
  kArrowUp,
  kArrowDown,
  kArrowLeft,
  kArrowRight,
};

struct FallbackGlyph {
  char ascii = ' ';  // always printable ASCII (20h-7Eh)
  LineGlyph line = LineGlyph::kNone;
};

FallbackGlyph Cp437Fallback(std::uint8_t code);

// A name typed in code page 437 as a Linux path: UTF-8, each code from 80h on as the glyph the
// PC shows for it ("café" typed is "café" on the disk). Codes below 80h are ASCII and stay as
// they are.
std::string Cp437PathToUtf8(std::string_view name);

}  // namespace toblix::platform
