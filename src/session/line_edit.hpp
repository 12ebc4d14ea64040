// The text and cursor rules that every one-line editor of the program shares: the transmit
// editor, the type-ahead editor, the message-buffer editor and the file-name field. All of it
// is pure: a rule takes a text and a cursor position and gives the new position, or changes the
// text it is handed. Each editor keeps its own cursor, decides which keys it refuses (and
// beeps), and draws the result itself.
//
// Positions are 1-based: position p stands on text[p - 1], and length + 1 stands just after
// the last character. A rule given a position outside 1 .. length + 1 treats it as the nearest
// one of those, except where it says otherwise.
//
// Editors whose text is padded with a fill character to a fixed size (the message-buffer
// editor's 255 cells, the file-name field's 128) pass `Unpadded (cells, fill)` to the cursor
// rules, so that the first fill cell is the end of the text, and keep their size with the
// `fill` argument of `DeleteAt`. Word moves count a fill cell, like any character other than a
// blank, as part of a word.
//
//   Ctrl-Left     pos = WordLeft (text, pos)
//   Ctrl-Right    pos = WordRight (text, pos)        (transmit and type-ahead editors)
//                 pos = PastNextBlank (text, pos)    (message-buffer editor, file-name field)
//   End           pos = End (text)
//   character     InsertAt (text, pos, ch) or OverwriteAt (text, pos, ch)
//   Backspace     DeleteAt (text, pos - 1) after moving the cursor back
//   Del           DeleteAt (text, pos)
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/len_string.hpp"

namespace toblix::session::line_edit {

inline constexpr char kBlank = ' ';

// Whether a key's character code goes into the text: a space or anything above it but 255.
constexpr bool Typable(std::uint8_t code) {
  return code >= 32 && code <= 254;
}

// The text before the first fill cell.
std::string_view Unpadded(std::string_view cells, char fill);
// The text up to its last cell that is not fill: a fill glyph typed inside the text is part
// of it, so End and Ctrl-Right go on past it to the end of what was typed.
std::string_view Kept(std::string_view cells, char fill);

// The position just after the last character.
int End(std::string_view text);

// Whether pos stands on a character of text (1 .. length).
bool Within(std::string_view text, int pos);

// From the start of a word to the start of the word before it; from inside a word to that
// word's start; never below 1. Rule: two back (not below 1), then back while the character
// there is not a blank, then one on again if that stopped above 1.
int WordLeft(std::string_view text, int pos);

// To the position after the first blank at or after pos, or to the end of the text when no
// blank follows. A position already past the end stays.
int PastNextBlank(std::string_view text, int pos);

// As PastNextBlank, but from two on when pos stands before the last character, so that the
// cursor lands after the blank that ends the current word: from a blank between two words it
// goes past the next word.
int WordRight(std::string_view text, int pos);

// Inserts ch before pos (a pos beyond the end appends) and keeps at most limit characters
// (never more than the capacity): those pushed beyond the limit fall off the end, ch itself
// when it went in at the limit. Returns what fell off, in its order.
template <std::size_t N>
LenString<N> InsertAt(LenString<N>& text, int pos, char ch, std::size_t limit = N) {
  limit = std::min(limit, N);
  const std::size_t length = text.size();
  const auto index = static_cast<std::size_t>(std::clamp(pos, 1, static_cast<int>(length) + 1) - 1);
  std::array<char, N + 1> joined{};
  const std::string_view before = text.view();
  std::copy_n(before.begin(), index, joined.begin());
  joined[index] = ch;
  std::copy(before.begin() + static_cast<std::ptrdiff_t>(index), before.end(),
            joined.begin() + static_cast<std::ptrdiff_t>(index) + 1);
  const std::string_view all(joined.data(), length + 1);
  const std::size_t kept = std::min(all.size(), limit);
  LenString<N> fallen(all.substr(kept));
  text.Assign(all.substr(0, kept));
  return fallen;
}

// Replaces the character at pos; a pos beyond the end appends ch when there is room.
template <std::size_t N>
void OverwriteAt(LenString<N>& text, int pos, char ch) {
  if (Within(text.view(), pos)) {
    text[static_cast<std::size_t>(pos - 1)] = ch;
  } else if (pos > 0) {
    text.Append(ch);
  }
}

// Removes the character at pos; returns false when pos stands on none.
template <std::size_t N>
bool DeleteAt(LenString<N>& text, int pos) {
  if (!Within(text.view(), pos)) return false;
  text.Erase(static_cast<std::size_t>(pos - 1));
  return true;
}

// The same for a padded text: a fill cell is appended, so its size stays.
template <std::size_t N>
bool DeleteAt(LenString<N>& text, int pos, char fill) {
  if (!DeleteAt(text, pos)) return false;
  text.Append(fill);
  return true;
}

}  // namespace toblix::session::line_edit
