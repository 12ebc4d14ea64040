/*
 * Key presses become editor commands, and the commands change a padded line seen through a
 * scrolling window. EditLine drives it all: it places the cursor, waits in ReadEditKey, hands the
 * command to LineField::Apply and acts on the outcome by redrawing, beeping or stopping. The
 * line's contents, cursor position, left edge and insert mode live in LineField, which never
 * draws. The caller's string is written back once, when the loop ends.
 */
#include "transfer/edit_line.hpp"

#include <algorithm>

#include "base/pc_keys.hpp"
#include "screen/direct_screen.hpp"
#include "screen/window_stack.hpp"
#include "session/error_beep.hpp"
#include "session/line_edit.hpp"

namespace toblix::transfer {

namespace {

namespace keys = screen::keys;

// Shift-Tab is refused and so beeps in the end, while an unlisted scan code is dropped in silence.
EditKey ExtendedKey(std::uint8_t s) {
  switch (s) {
    case keys::kShiftTab:
      return {EditCommand::kRefused};
    case keys::kHome:
      return {EditCommand::kHome};
    case keys::kLeft:
      return {EditCommand::kLeft};
    case keys::kRight:
      return {EditCommand::kRight};
    case keys::kEnd:
      return {EditCommand::kEnd};
    case keys::kIns:
      return {EditCommand::kInsert};
    case keys::kDel:
      return {EditCommand::kDelete};
    case keys::kCtrlLeft:
      return {EditCommand::kWordLeft};
    case keys::kCtrlRight:
      return {EditCommand::kWordRight};
    default:
      return {EditCommand::kNothing};  // F1-F10, Up, Down, PgUp, PgDn and the rest
  }
}

}  // namespace

EditKey EditKeyOf(std::uint8_t c, std::uint8_t s) {
  if (c == 0) return ExtendedKey(s);
  switch (c) {
    case keys::kBackspace:
      return {EditCommand::kBackspace};
    case keys::kCr:
      return {EditCommand::kEnter};
    case keys::kEsc:
      return {EditCommand::kEscape};
    // These two are caught before the Typable test so that they beep; other codes that are neither
    // listed nor typable are ignored without a sound.
    case keys::kCtrlC:
    case keys::kCtrlS:
      return {EditCommand::kRefused};
    default:
      break;
  }
  if (session::line_edit::Typable(c)) return {EditCommand::kCharacter, static_cast<char>(c)};
  return {EditCommand::kNothing};
}

EditKey ReadEditKey(screen::TextConsole& console, screen::CursorShape during,
                    screen::CursorShape after) {
  console.SetCursorShape(during);
  const screen::PcKey key = console.GetKey();
  // With `after` hidden, as EditLine asks, no cursor shows while the field is redrawn.
  console.SetCursorShape(after);
  return EditKeyOf(key.code, key.scan);
}

LineField::LineField(std::string_view text, int width, int maxLen, char fill)
    : cells_(text.substr(0, static_cast<std::size_t>(maxLen))),
      width_(width),
      maxLen_(std::min(maxLen, static_cast<int>(decltype(cells_)::kCapacity))),
      fill_(fill) {
  // Padding up to maxLen_ gives each position from 1 to maxLen_ a cell, which At relies on. The
  // clamp to the capacity lets the loop end: asked for 300, maxLen_ becomes 255, a size cells_ can
  // reach.
  while (cells_.size() < static_cast<std::size_t>(maxLen_))
    cells_.Append(fill);
}

std::string_view LineField::Shown() const {
  return cells_.view().substr(static_cast<std::size_t>(left_ - 1),
                              static_cast<std::size_t>(width_));
}

// Fill characters between typed ones stay; a line of nothing but fill gives an empty view.
std::string_view LineField::Text() const {
  const std::size_t end = cells_.view().find_last_not_of(fill_);
  return end == std::string::npos ? std::string_view() : cells_.view().substr(0, end + 1);
}

std::string_view LineField::Unpadded() const {
  return session::line_edit::Unpadded(cells_.view(), fill_);
}

LineField::Outcome LineField::Apply(const EditKey& key) {
  switch (key.command) {
    case EditCommand::kCharacter:
      return Type(key.ch);
    case EditCommand::kBackspace:
      return Backspace();
    case EditCommand::kDelete:
      DeleteAt(pos_);
      return Outcome::kRedraw;
    case EditCommand::kLeft:
      return MoveLeft();
    case EditCommand::kRight:
      return MoveRight();
    case EditCommand::kHome:
      return Home();
    case EditCommand::kEnd:
      return End();
    case EditCommand::kWordLeft:
      return WordLeft();
    case EditCommand::kWordRight:
      return WordRight();
    case EditCommand::kInsert:
      // Nothing in the text changes, so no redraw is asked for; EditLine picks the new cursor
      // shape from Insert() before the next key.
      insert_ = !insert_;
      return Outcome::kNone;
    case EditCommand::kEnter:
      return Outcome::kEnter;
    case EditCommand::kEscape:
      return Outcome::kEscape;
    case EditCommand::kRefused:
      return Outcome::kBeep;
    case EditCommand::kNothing:
      break;
  }
  return Outcome::kNone;
}

void LineField::DeleteAt(int pos) {
  session::line_edit::DeleteAt(cells_, pos, fill_);
}

// After a step right: the field scrolls so that the cursor stays on a shown position.
void LineField::FollowRight() {
  // With width 44 and the cursor sent to 60, left_ becomes 17: the field shows 17 to 60 and the
  // cursor stands on its last column.
  if (pos_ >= left_ + width_) left_ = pos_ - width_ + 1;
}

LineField::Outcome LineField::Type(char ch) {
  // On the last position a character is dropped without a beep, which keeps pos_ from passing the
  // last cell.
  if (pos_ == maxLen_) return Outcome::kNone;
  if (insert_) {
    session::line_edit::InsertAt(cells_, pos_, ch, static_cast<std::size_t>(maxLen_));
  } else {
    session::line_edit::OverwriteAt(cells_, pos_, ch);
  }
  // Typing past the shown width scrolls the field; the cursor then stays hidden at its edge.
  if (pos_ == left_ + width_) ++left_;
  // Width 44, left_ 1: typing at 44 gives pos_ 45 with no scroll, so PastField turns true. Typing
  // at 45 first moves left_ to 2, then pos_ to 46, and PastField stays true with the new character
  // in the last column.
  ++pos_;
  return Outcome::kRedraw;
}

LineField::Outcome LineField::Backspace() {
  if (pos_ == 1) return Outcome::kBeep;
  --pos_;
  DeleteAt(pos_);
  // In a scrolled field left_ drops together with pos_, so the cursor keeps its column and the
  // text slides right under it; only at left_ 1 does the cursor itself move.
  if (left_ > 1) --left_;
  return Outcome::kRedraw;
}

LineField::Outcome LineField::MoveLeft() {
  if (pos_ == 1) return Outcome::kBeep;
  --pos_;
  if (pos_ < left_) {
    --left_;
    return Outcome::kRedraw;
  }
  return Outcome::kNone;
}

LineField::Outcome LineField::MoveRight() {
  // OnText is false on a fill cell and at maxLen_, so the cursor cannot wander into the padding.
  if (!OnText()) return Outcome::kBeep;
  ++pos_;
  if (pos_ == left_ + width_) {
    ++left_;
    return Outcome::kRedraw;
  }
  return Outcome::kNone;
}

LineField::Outcome LineField::Home() {
  if (pos_ == 1) return Outcome::kBeep;
  pos_ = 1;
  left_ = 1;
  return Outcome::kRedraw;
}

LineField::Outcome LineField::End() {
  if (!OnText()) return Outcome::kBeep;
  // The limit matters when the text fills the whole line: pos_ must remain a real cell, because
  // OnText reads the cell at pos_ on later keys.
  pos_ = std::min(session::line_edit::End(session::line_edit::Kept(cells_.view(), fill_)), maxLen_);
  FollowRight();
  return Outcome::kRedraw;
}

// The field scrolls to keep the cursor inside it.
LineField::Outcome LineField::WordLeft() {
  if (pos_ == 1) return Outcome::kBeep;
  pos_ = session::line_edit::WordLeft(Unpadded(), pos_);
  // The field scrolls only if the word starts left of the shown part. With left_ 17, a jump to 20
  // leaves it alone, and a jump to 10 makes 10 the first shown position.
  left_ = std::min(left_, pos_);
  return Outcome::kRedraw;
}

LineField::Outcome LineField::WordRight() {
  if (!OnText()) return Outcome::kBeep;
  pos_ = std::min(
      session::line_edit::PastNextBlank(session::line_edit::Kept(cells_.view(), fill_), pos_),
      maxLen_);
  FollowRight();
  return Outcome::kRedraw;
}

namespace {

// The whole field is written each time, so the fill after the text covers what a deletion left on
// the screen.
void DrawField(screen::TextConsole& console, const LineField& field, int x, int y) {
  screen::PutWindowString(console, x, y, field.Shown(), console.TextAttribute());
}

}  // namespace

EditEnd EditLine(screen::TextConsole& console, std::string& text, int width, int maxLen, int x,
                 int y, char fill) {
  using screen::CursorShape;
  LineField field(text, width, maxLen, fill);
  screen::HideCursor(console);
  DrawField(console, field, x, y);
  EditEnd end = EditEnd::kEnter;
  for (bool done = false; !done;) {
    const int column = x + field.Pos() - field.Left();
    // With x 5 and width 44 the field covers columns 5 to 48. At pos_ 46 and left_ 2 the column
    // works out as 49, outside the field, so the cursor is put on 48.
    console.MoveCursor(field.PastField() ? column - 1 : column, y);
    // At the hidden position the next key is still read, with the cursor kept hidden.
    const CursorShape during = field.PastField() ? CursorShape::kHidden
                               : field.Insert()  ? CursorShape::kUnderline
                                                 : CursorShape::kBlock;
    switch (field.Apply(ReadEditKey(console, during, CursorShape::kHidden))) {
      case LineField::Outcome::kRedraw:
        DrawField(console, field, x, y);
        break;
      case LineField::Outcome::kBeep:
        session::ErrorBeep(console);
        break;
      case LineField::Outcome::kEnter:
        done = true;
        break;
      case LineField::Outcome::kEscape:
        end = EditEnd::kEscape;
        done = true;
        break;
      case LineField::Outcome::kNone:
        break;
    }
  }
  // Esc stores the edited text just as Enter does, so a caller that treats Esc as a cancel must
  // discard the text itself, as the file-name prompt does by clearing its field.
  text.assign(field.Text());
  screen::ShowNormalCursor(console);
  return end;
}

}  // namespace toblix::transfer
