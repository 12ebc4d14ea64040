// The code page 437 tables: codes 20h-7Eh are ASCII itself; every other code has one row
// giving its Unicode glyph and the stand-in for terminals without Unicode.
#include "platform/cp437.hpp"

#include <algorithm>
#include <array>

namespace toblix::platform {
namespace {

using L = LineGlyph;

// What one code page code turns into on each kind of terminal. The tables hold no code number: a
// row's position is its code, so inserting, dropping or swapping a row silently shifts the meaning
// of the codes after it.
struct Row {
  char32_t unicode;
  char ascii;
  LineGlyph line;
};

// Codes 00h-1Fh.
constexpr std::array<Row, 32> kLowRows{{
    {U'\u2007', ' ', L::kNone},       {U'\u263A', 'o', L::kNone},
    {U'\u263B', 'o', L::kNone},       {U'\u2665', 'v', L::kNone},
    {U'\u2666', '*', L::kDiamond},    {U'\u2663', '*', L::kNone},
    {U'\u2660', '*', L::kNone},       {U'\u2022', '*', L::kBullet},
    {U'\u25D8', '#', L::kNone},       {U'\u25CB', 'o', L::kNone},
    {U'\u25D9', '#', L::kNone},       {U'\u2642', 'm', L::kNone},
    {U'\u2640', 'f', L::kNone},       {U'\u266A', 'd', L::kNone},
    {U'\u266B', 'd', L::kNone},       {U'\u263C', '*', L::kNone},
    {U'\u25BA', '>', L::kArrowRight}, {U'\u25C4', '<', L::kArrowLeft},
    {U'\u2195', '|', L::kNone},       {U'\u203C', '!', L::kNone},
    {U'\u00B6', 'P', L::kNone},       {U'\u00A7', 'S', L::kNone},
    {U'\u25AC', '_', L::kNone},       {U'\u21A8', '|', L::kNone},
    {U'\u2191', '^', L::kArrowUp},    {U'\u2193', 'v', L::kArrowDown},
    {U'\u2192', '>', L::kArrowRight}, {U'\u2190', '<', L::kArrowLeft},
    {U'\u221F', 'L', L::kLowerLeft},  {U'\u2194', '-', L::kNone},
    {U'\u25B2', '^', L::kArrowUp},    {U'\u25BC', 'v', L::kArrowDown},
}};

// Codes 7Fh-FFh.
constexpr std::array<Row, 129> kHighRows{{
    {U'\u2302', '^', L::kNone},  // 7F

    {U'\u00C7', 'C', L::kNone},         {U'\u00FC', 'u', L::kNone},  // 80
    {U'\u00E9', 'e', L::kNone},         {U'\u00E2', 'a', L::kNone},
    {U'\u00E4', 'a', L::kNone},         {U'\u00E0', 'a', L::kNone},
    {U'\u00E5', 'a', L::kNone},         {U'\u00E7', 'c', L::kNone},
    {U'\u00EA', 'e', L::kNone},         {U'\u00EB', 'e', L::kNone},
    {U'\u00E8', 'e', L::kNone},         {U'\u00EF', 'i', L::kNone},
    {U'\u00EE', 'i', L::kNone},         {U'\u00EC', 'i', L::kNone},
    {U'\u00C4', 'A', L::kNone},         {U'\u00C5', 'A', L::kNone},

    {U'\u00C9', 'E', L::kNone},         {U'\u00E6', 'a', L::kNone},  // 90
    {U'\u00C6', 'A', L::kNone},         {U'\u00F4', 'o', L::kNone},
    {U'\u00F6', 'o', L::kNone},         {U'\u00F2', 'o', L::kNone},
    {U'\u00FB', 'u', L::kNone},         {U'\u00F9', 'u', L::kNone},
    {U'\u00FF', 'y', L::kNone},         {U'\u00D6', 'O', L::kNone},
    {U'\u00DC', 'U', L::kNone},         {U'\u00A2', 'c', L::kNone},
    {U'\u00A3', 'L', L::kSterling},     {U'\u00A5', 'Y', L::kNone},
    {U'\u20A7', 'P', L::kNone},         {U'\u0192', 'f', L::kNone},

    {U'\u00E1', 'a', L::kNone},         {U'\u00ED', 'i', L::kNone},  // A0
    {U'\u00F3', 'o', L::kNone},         {U'\u00FA', 'u', L::kNone},
    {U'\u00F1', 'n', L::kNone},         {U'\u00D1', 'N', L::kNone},
    {U'\u00AA', 'a', L::kNone},         {U'\u00BA', 'o', L::kNone},
    {U'\u00BF', '?', L::kNone},         {U'\u2310', '-', L::kNone},
    {U'\u00AC', '-', L::kNone},         {U'\u00BD', '2', L::kNone},
    {U'\u00BC', '4', L::kNone},         {U'\u00A1', '!', L::kNone},
    {U'\u00AB', '<', L::kNone},         {U'\u00BB', '>', L::kNone},

    {U'\u2591', '#', L::kShadeLight},   {U'\u2592', '#', L::kShadeHeavy},  // B0
    {U'\u2593', '#', L::kShadeHeavy},   {U'\u2502', '|', L::kVertical},
    {U'\u2524', '+', L::kTeeLeft},      {U'\u2561', '+', L::kTeeLeft},
    {U'\u2562', '+', L::kTeeLeft},      {U'\u2556', '+', L::kUpperRight},
    {U'\u2555', '+', L::kUpperRight},   {U'\u2563', '+', L::kTeeLeft},
    {U'\u2551', '|', L::kVertical},     {U'\u2557', '+', L::kUpperRight},
    {U'\u255D', '+', L::kLowerRight},   {U'\u255C', '+', L::kLowerRight},
    {U'\u255B', '+', L::kLowerRight},   {U'\u2510', '+', L::kUpperRight},

    {U'\u2514', '+', L::kLowerLeft},    {U'\u2534', '+', L::kTeeUp},  // C0
    {U'\u252C', '+', L::kTeeDown},      {U'\u251C', '+', L::kTeeRight},
    {U'\u2500', '-', L::kHorizontal},   {U'\u253C', '+', L::kCross},
    {U'\u255E', '+', L::kTeeRight},     {U'\u255F', '+', L::kTeeRight},
    {U'\u255A', '+', L::kLowerLeft},    {U'\u2554', '+', L::kUpperLeft},
    {U'\u2569', '+', L::kTeeUp},        {U'\u2566', '+', L::kTeeDown},
    {U'\u2560', '+', L::kTeeRight},     {U'\u2550', '=', L::kHorizontal},
    {U'\u256C', '+', L::kCross},        {U'\u2567', '+', L::kTeeUp},

    {U'\u2568', '+', L::kTeeUp},        {U'\u2564', '+', L::kTeeDown},  // D0
    {U'\u2565', '+', L::kTeeDown},      {U'\u2559', '+', L::kLowerLeft},
    {U'\u2558', '+', L::kLowerLeft},    {U'\u2552', '+', L::kUpperLeft},
    {U'\u2553', '+', L::kUpperLeft},    {U'\u256B', '+', L::kCross},
    {U'\u256A', '+', L::kCross},        {U'\u2518', '+', L::kLowerRight},
    {U'\u250C', '+', L::kUpperLeft},    {U'\u2588', '#', L::kBlock},
    {U'\u2584', '#', L::kBlock},        {U'\u258C', '#', L::kBlock},
    {U'\u2590', '#', L::kBlock},        {U'\u2580', '#', L::kBlock},

    {U'\u03B1', 'a', L::kNone},         {U'\u00DF', 'B', L::kNone},  // E0
    {U'\u0393', 'G', L::kNone},         {U'\u03C0', 'p', L::kPi},
    {U'\u03A3', 'S', L::kNone},         {U'\u03C3', 's', L::kNone},
    {U'\u00B5', 'u', L::kNone},         {U'\u03C4', 't', L::kNone},
    {U'\u03A6', 'F', L::kNone},         {U'\u0398', 'O', L::kNone},
    {U'\u03A9', 'O', L::kNone},         {U'\u03B4', 'd', L::kNone},
    {U'\u221E', '8', L::kNone},         {U'\u03C6', 'f', L::kNone},
    {U'\u03B5', 'e', L::kNone},         {U'\u2229', 'n', L::kNone},

    {U'\u2261', '=', L::kNone},         {U'\u00B1', '+', L::kPlusMinus},  // F0
    {U'\u2265', '>', L::kGreaterEqual}, {U'\u2264', '<', L::kLessEqual},
    {U'\u2320', '(', L::kNone},         {U'\u2321', ')', L::kNone},
    {U'\u00F7', '/', L::kNone},         {U'\u2248', '~', L::kNone},
    {U'\u00B0', 'o', L::kDegree},       {U'\u2219', '.', L::kBullet},
    {U'\u00B7', '.', L::kNone},         {U'\u221A', 'v', L::kNone},
    {U'\u207F', 'n', L::kNone},         {U'\u00B2', '2', L::kNone},
    {U'\u25A0', '#', L::kBlock},        {U'\u00A0', ' ', L::kNone},
}};

constexpr std::uint8_t kFirstAscii = 0x20;
// 7Fh counts as high because it has a glyph of its own here, not ASCII's delete. kHighRows starts
// at this code, which is why it has 129 rows and not 128; the two must change together.
constexpr std::uint8_t kFirstHigh = 0x7F;

// Covers all 256 codes, so no caller needs a range check. B3h, for example, reads kHighRows[B3h -
// 7Fh], index 52, the vertical line; FFh reads index 128, the last. It returns by value because
// the row for an ASCII code is made on the spot and lies in no table.
constexpr Row RowOf(std::uint8_t code) {
  if (code < kFirstAscii) return kLowRows[code];
  if (code >= kFirstHigh) return kHighRows[code - kFirstHigh];
  return {char32_t{code}, static_cast<char>(code), L::kNone};
}

// One entry of the search table, keyed by the glyph; the code has to be stored because sorting
// separates an entry from its position.
struct Reverse {
  char32_t unicode;
  std::uint8_t code;
};

// Every non-ASCII glyph with its code, sorted by Unicode value for a binary search, plus the
// look-alikes.
constexpr auto kReverse = [] {
  // These work in one direction only: U+2126 is accepted as EAh, but EAh is shown as U+03A9. A
  // character listed here must not already be a glyph in the rows, or the search would have two
  // entries for it.
  constexpr std::array<Reverse, 3> kLookAlikes{{
      {U'\u03B2', 0xE1},  // Greek beta for sharp s
      {U'\u03BC', 0xE6},  // Greek mu for the micro sign
      {U'\u2126', 0xEA},  // Ohm sign for omega
  }};
  // Sized for exactly 32 + 129 + 3 = 164 entries, which the three loops fill. A slot left over
  // would stay zero and sort to the front as a false entry for U+0000.
  std::array<Reverse, kLowRows.size() + kHighRows.size() + kLookAlikes.size()> table{};
  std::size_t n = 0;
  for (std::size_t i = 0; i < kLowRows.size(); ++i) {
    table[n++] = {kLowRows[i].unicode, static_cast<std::uint8_t>(i)};
  }
  for (std::size_t i = 0; i < kHighRows.size(); ++i) {
    table[n++] = {kHighRows[i].unicode, static_cast<std::uint8_t>(kFirstHigh + i)};
  }
  for (const Reverse& r : kLookAlikes)
    table[n++] = r;
  // Must order by the same comparison as the lower_bound in UnicodeToCp437. The sort runs while
  // compiling, so the finished table is a constant. It is not stable: were a glyph listed twice,
  // which code wins would be unspecified.
  std::sort(table.begin(), table.end(),
            [](const Reverse& a, const Reverse& b) { return a.unicode < b.unicode; });
  return table;
}();

}  // namespace

// Control codes come out as their pictures, never as control characters: 0Dh gives U+266A, a note.
// The blanks 00h, 20h and FFh give three different spaces, so UnicodeToCp437 can tell them apart
// again.
char32_t Cp437ToUnicode(std::uint8_t code) {
  return RowOf(code).unicode;
}

// Printable ASCII maps to itself and the rest is searched for in kReverse, so U+00E9 gives 82h.
// Control characters and U+007F give nothing, since the codes with those numbers stand for other
// glyphs.
std::optional<std::uint8_t> UnicodeToCp437(char32_t ch) {
  if (ch >= kFirstAscii && ch < kFirstHigh) return static_cast<std::uint8_t>(ch);
  auto it = std::lower_bound(kReverse.begin(), kReverse.end(), ch,
                             [](const Reverse& r, char32_t c) { return r.unicode < c; });
  // lower_bound stops at the first entry not below ch, so a missing character lands on its
  // neighbour: U+00A4 stops at U+00A5. The end test must come first, as there is no entry to
  // compare there.
  if (it == kReverse.end() || it->unicode != ch) return std::nullopt;
  return it->code;
}

FallbackGlyph Cp437Fallback(std::uint8_t code) {
  const Row row = RowOf(code);
  return {row.ascii, row.line};
}

// Bytes below 80h, control codes and 7Fh included, are copied as they are, unlike in
// Cp437ToUnicode, so separators and plain names stay unchanged. Only the upper half becomes UTF-8.
std::string Cp437PathToUtf8(std::string_view name) {
  std::string path;
  // A lower bound only: a high byte grows to two or three, and the string then reallocates as
  // needed.
  path.reserve(name.size());
  for (const char c : name) {
    // Where char is signed, a high byte would be negative and pass the test below as ASCII without
    // this cast.
    const auto code = static_cast<std::uint8_t>(c);
    if (code < 0x80) {
      path.push_back(c);
      continue;
    }
    // Every glyph from 80h on lies below U+10000: two or three bytes of UTF-8.
    const char32_t ch = Cp437ToUnicode(code);
    // Two bytes hold 11 bits, hence the limit. 82h is U+00E9 and becomes C3 A9.
    if (ch < 0x800) {
      path.push_back(static_cast<char>(0xC0 | (ch >> 6)));
    } else {
      // Three bytes carry 4, 6 and 6 bits: B3h is U+2502 and becomes E2 94 82.
      path.push_back(static_cast<char>(0xE0 | (ch >> 12)));
      path.push_back(static_cast<char>(0x80 | ((ch >> 6) & 0x3F)));
    }
    // The low six bits end both forms, so this byte must follow whichever lead bytes were written
    // above.
    path.push_back(static_cast<char>(0x80 | (ch & 0x3F)));
  }
  return path;
}

}  // namespace toblix::platform
