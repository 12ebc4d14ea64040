// The one-line field editor of the file-name prompts: a text of at most maxLen bytes, padded
// with a fill character, shown through a field of `width` columns that scrolls to keep the
// cursor in view. Positions (pos, left) are 1-based indexes into the text; the field shows
// positions left to left + width - 1. LineField applies the editing rules all the line editors
// share (session/line_edit) with the field's own refusals and scrolling, and knows no screen,
// so every key is a table row in its test; EditLine puts it on the console.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/len_string.hpp"
#include "base/screen_image.hpp"
#include "screen/text_console.hpp"

namespace toblix::transfer {

enum class EditCommand : std::uint8_t {
  kCharacter,
  kBackspace,
  kDelete,
  kLeft,
  kRight,
  kHome,
  kEnd,
  kWordLeft,
  kWordRight,
  kInsert,
  kEnter,
  kEscape,
  kRefused,  // a key the editor answers with the error beep
  kNothing,
};

struct EditKey {
  EditCommand command = EditCommand::kNothing;
  char ch = 0;  // for kCharacter
};

// The editor command of a key read as character code c and, for an extended key (c == 0),
// scan code s.
EditKey EditKeyOf(std::uint8_t c, std::uint8_t s);

// Sets the cursor shape `during` the wait for one whole key (an extended key's scan code
// included), then the shape `after`, and gives the key as an editor command.
EditKey ReadEditKey(screen::TextConsole& console, screen::CursorShape during,
                    screen::CursorShape after);

class LineField {
 public:
  enum class Outcome : std::uint8_t { kNone, kRedraw, kBeep, kEnter, kEscape };

  LineField(std::string_view text, int width, int maxLen, char fill);

  Outcome Apply(const EditKey& key);

  int Pos() const { return pos_; }
  int Left() const { return left_; }
  bool Insert() const { return insert_; }
  // Whether the cursor stands one past the last shown position (it is then kept hidden on the
  // field's last column).
  bool PastField() const { return pos_ - left_ == width_; }
  // The text positions the field shows now.
  std::string_view Shown() const;
  // The text with the trailing fill characters taken off.
  std::string_view Text() const;

 private:
  char At(int pos) const { return cells_[static_cast<std::size_t>(pos - 1)]; }
  std::string_view Unpadded() const;
  bool OnText() const { return At(pos_) != fill_ && pos_ < maxLen_; }
  void DeleteAt(int pos);
  void FollowRight();
  Outcome Type(char ch);
  Outcome Backspace();
  Outcome MoveLeft();
  Outcome MoveRight();
  Outcome Home();
  Outcome End();
  Outcome WordLeft();
  Outcome WordRight();

  LenString<255> cells_;
  int width_;
  int maxLen_;
  char fill_;
  int pos_ = 1;
  int left_ = 1;
  bool insert_ = true;
};

inline constexpr char kFieldFill = static_cast<char>(177);  // the medium shade block

enum class EditEnd : std::uint8_t { kEnter, kEscape };

// Edits text in place in a field of width columns from (x, y) of the current window, drawn in
// the current TextAttribute, until Enter or Esc; returns which ended it, with the trailing
// fill characters stripped from text. Leaves the underline cursor showing.
EditEnd EditLine(screen::TextConsole& console, std::string& text, int width, int maxLen, int x,
                 int y, char fill);

}  // namespace toblix::transfer
