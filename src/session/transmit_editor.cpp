// The transmit editor's rules, one method per key. Each key starts from BeginKey's view of the
// line and leaves column and row (the TransmitCursor) where the cursor belongs; the caller
// moves the screen cursor there. The text and cursor rules shared with the other editors come
// from line_edit; every index into CurrentLine or WrapCarry is checked against its length
// first, and both strings cut what does not fit.
#include "session/transmit_editor.hpp"

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "base/pc_keys.hpp"
#include "session/error_beep.hpp"
#include "session/line_edit.hpp"
#include "session/mode_word.hpp"

namespace toblix::session {
namespace {

using line_edit::kBlank;
namespace keys = screen::keys;

constexpr int kWrapLineLimit = 79;
constexpr int kPlainLineLimit = 255;
// With word wrap the 78th character is the last one a line keeps while text is pushed on.
constexpr int kKeptColumns = 78;
// Without word wrap, typing in this column (or beyond) ends the screen line.
constexpr int kBreakColumn = 80;

std::uint8_t Byte(char ch) {
  return static_cast<std::uint8_t>(ch);
}

}  // namespace

TransmitEditor::TransmitEditor(SessionServices& services, SessionState& state, Histories& histories)
    : services_(services),
      state_(state),
      histories_(histories),
      column_(state.TransmitCursor.x),
      row_(state.TransmitCursor.y) {}

void TransmitEditor::BeginKey() {
  wrapActive_ = IsPacket(services_.modeWord) && state_.WordWrap;
  lineLimit_ = wrapActive_ ? kWrapLineLimit : kPlainLineLimit;
  if (state_.CurrentLine.empty()) column_ = 1;
}

bool TransmitEditor::WithinLine(int column) const {
  return line_edit::Within(state_.CurrentLine.view(), column);
}

// The row shows exactly the line: the rest of it is blanked, so a character that moved left
// or was pushed off the end is not left standing where the operator would take it for part of
// the line. A line of 80 fills the row and leaves the cursor on the next one.
void TransmitEditor::Redraw() {
  screen::TextConsole& console = services_.console;
  console.MoveCursor(1, row_);
  console.WriteText(state_.CurrentLine.view());
  if (LineLength() < kBreakColumn) console.ClearToEol();
}

// What was sent ahead and is still the line's start is not sent again. Sent-ahead text beyond
// this line was carried to the next one (less its leading blanks) and stays marked there; once
// the line differs from it, the rest of it no longer stands in any line.
std::size_t TransmitEditor::SentAheadLength() const {
  const std::string_view line = state_.CurrentLine.view();
  const std::string_view ahead = sentAhead_.view();
  std::size_t skip = 0;
  while (skip < line.size() && skip < ahead.size() && line[skip] == ahead[skip])
    ++skip;
  return skip;
}

void TransmitEditor::SendLine() {
  const std::string_view line = state_.CurrentLine.view();
  const std::string_view ahead = sentAhead_.view();
  const std::size_t skip = SentAheadLength();
  services_.port.SendString(line.substr(skip));
  services_.port.SendByte(keys::kCr);
  histories_.StoreTransmitLine(line);
  if (skip == line.size()) {
    const std::string_view rest = ahead.substr(skip);
    sentAhead_ = rest.substr(std::min(rest.find_first_not_of(kBlank), rest.size()));
  } else {
    sentAhead_.Clear();
  }
}

// Keys that move within a word-wrapped line have nothing to act on when every character has
// already gone to the TNC.
bool TransmitEditor::Refused() {
  if (wrapActive_) return false;
  ErrorBeep(services_.console);
  return true;
}

// ---- typed characters ----

void TransmitEditor::Type(char ch) {
  if (state_.InsertMode) {
    TypeInserting(ch);
  } else {
    TypeOverwriting(ch);
  }
}

void TransmitEditor::TypeInserting(char ch) {
  LenString<255>& line = state_.CurrentLine;
  const int typedAt = column_;
  // With word wrap an insert into the line keeps 78 characters and pushes the rest off its
  // end into the carry, in their order, also for a line that overwrite mode filled to 79. A
  // column beyond the end (only after odd cursor moves) appends rather than losing ch.
  const bool pushes = wrapActive_ && WithinLine(column_);
  if (pushes) {
    PushIntoCarry(line_edit::InsertAt(line, column_, ch, kKeptColumns).view());
  } else {
    line_edit::InsertAt(line, column_, ch);
  }
  // Without word wrap a screen line never holds more than 80 characters: typing in column 80,
  // or an insert that fills it, ends the line there.
  if (!wrapActive_) {
    services_.port.SendByte(Byte(ch));
    if (typedAt >= kBreakColumn || LineLength() >= kBreakColumn) {
      EndScreenLine();
      return;
    }
  }
  Redraw();

  // A blank typed here ends the line; any other character carries the word it ends.
  // When ch went in before a 79th character it is itself pushed off, first in the carry.
  if (wrapActive_ && typedAt == kWrapLineLimit) {
    CarryLastWord(pushes ? CarryFrom::kTypingPushedOff : CarryFrom::kTyping);
    return;
  }
  if (column_ < lineLimit_) ++column_;
}

// Without word wrap the line has already gone to the TNC character by character; the screen
// line ends here, with the last character typed already in CurrentLine, and no CR is sent.
// Writing the 80th column has moved the cursor to the next row (scrolling the window at its
// bottom); a shorter line (typed from a column past its end) leaves it inside the row.
void TransmitEditor::EndScreenLine() {
  LenString<255>& line = state_.CurrentLine;
  screen::TextConsole& console = services_.console;
  Redraw();
  histories_.StoreTransmitLine(line.view());
  line.Clear();
  wrapCarry_.Clear();
  sentAhead_.Clear();
  wrapPending_ = false;  // nothing is left to pull back
  if (console.CursorX() != 1) console.NewLine();
  column_ = 1;
  row_ = console.CursorY();
}

// No carry here: with word wrap, each character at the limit replaces the last. Without it
// the screen line still ends at column 80 as in insert mode; the cursor has wrapped to the
// next row there, and a line that went on would be overwritten from its start.
void TransmitEditor::TypeOverwriting(char ch) {
  line_edit::OverwriteAt(state_.CurrentLine, column_, ch);
  if (!wrapActive_) {
    services_.port.SendByte(Byte(ch));
    if (column_ >= kBreakColumn) {
      EndScreenLine();
      return;
    }
  }
  Redraw();
  if (column_ < lineLimit_) ++column_;
}

// ---- the wrap carry ----

// Text pushed off the line goes in front of the carry; a full WrapCarry drops its last
// characters to make room.
void TransmitEditor::PushIntoCarry(std::string_view text) {
  if (text.empty()) return;
  LenString<79> carry(text);
  carry.Append(wrapCarry_.view());
  wrapCarry_ = carry;
  wrapPending_ = true;
}

void TransmitEditor::PushOffBeyond(std::size_t kept) {
  LenString<255>& line = state_.CurrentLine;
  if (line.size() <= kept) return;
  PushIntoCarry(line.view().substr(kept));
  line.Truncate(kept);
}

void TransmitEditor::PullBackCarry() {
  if (!wrapPending_) return;
  LenString<255>& line = state_.CurrentLine;
  if (!wrapCarry_.empty() && line.size() < line.kCapacity) {
    line.Append(wrapCarry_[0]);
    wrapCarry_.Erase(0);
    Redraw();
  }
  if (wrapCarry_.empty()) wrapPending_ = false;
}

// The unfinished word after the line's last blank, followed by the text still pending, starts
// the next line; the rest, ending in that blank, goes to the TNC. A line without a blank has
// no word to carry: it goes as it stands, so one word of 79 characters is sent whole and
// typing goes on on a fresh line. An empty line sends nothing; the carry becomes the line.
void TransmitEditor::CarryLastWord(CarryFrom from) {
  LenString<255>& line = state_.CurrentLine;
  screen::TextConsole& console = services_.console;
  const std::size_t lastBlank = line.view().rfind(kBlank);
  const std::size_t wordStart = lastBlank == std::string_view::npos ? line.size() : lastBlank + 1;
  LenString<255> next(line.view().substr(wordStart));
  // The cursor goes after the carried word and, when it was pushed off, the character typed.
  const std::size_t typedBefore = next.size() + (from == CarryFrom::kTypingPushedOff ? 1 : 0);
  next.Append(wrapCarry_.view());
  if (!line.empty()) {
    line.Truncate(wordStart);
    SendLine();
    Redraw();
    console.NewLine();
  }
  StartLine(next.view(), from, typedBefore);
}

// The new line takes at most 78 characters, so the cursor never passes column 79; the rest
// stays pending rather than being cut off. Enter and End leave the cursor after the new line.
// Typing goes on after the carried word (and the character typed, when that was pushed off
// too), ahead of the text that was pushed off behind it, as it would have without the carry.
// The carried word holds no blank, so the new line starts with one only when the operator
// typed it there.
void TransmitEditor::StartLine(std::string_view text, CarryFrom from, std::size_t typedBefore) {
  LenString<255>& line = state_.CurrentLine;
  screen::TextConsole& console = services_.console;
  const std::size_t kept = std::min(text.size(), static_cast<std::size_t>(kKeptColumns));
  line.Assign(text.substr(0, kept));
  wrapCarry_.Assign(text.substr(kept));
  wrapPending_ = !wrapCarry_.empty();
  row_ = console.CursorY();
  Redraw();
  if (from != CarryFrom::kKey) {
    column_ = static_cast<int>(std::min(typedBefore, kept)) + 1;
  } else {
    column_ = LineLength() + 1;
  }
}

// ---- editing keys ----

void TransmitEditor::Backspace() {
  if (!wrapActive_) services_.port.SendByte(keys::kBackspace);
  if (column_ > 1) --column_;
  if (line_edit::DeleteAt(state_.CurrentLine, column_)) Redraw();
  PullBackCarry();
}

void TransmitEditor::Delete() {
  if (line_edit::DeleteAt(state_.CurrentLine, column_)) Redraw();
  PullBackCarry();
}

void TransmitEditor::Enter() {
  LenString<255>& line = state_.CurrentLine;
  screen::TextConsole& console = services_.console;
  if (!wrapActive_) {
    console.NewLine();
    services_.port.SendByte(keys::kCr);
    histories_.StoreTransmitLine(line.view());
    row_ = console.CursorY();
    line.Clear();
    sentAhead_.Clear();  // the CR has closed it: a later line starting alike is new text
    column_ = 1;
    return;
  }
  // The pending text is carried to the next line even when the line ends in a blank: left
  // in the carry it could never be reached again. What lies past the 78th column joins it.
  if (wrapPending_) {
    PushOffBeyond(kKeptColumns);
    CarryLastWord(CarryFrom::kKey);
    return;
  }
  SendLine();
  console.NewLine();
  line.Clear();
  column_ = 1;
  row_ = console.CursorY();
}

// The cursor never goes past the line limit: on a full word-wrap line (reachable in overwrite
// mode) a column of 80 would let the next character grow the line beyond 79 and, on the
// window's bottom row, scroll the window at every key.
int TransmitEditor::PastTheLine() const {
  return std::min(line_edit::End(state_.CurrentLine.view()), lineLimit_);
}

void TransmitEditor::End() {
  if (!wrapPending_) {
    column_ = PastTheLine();
    return;
  }
  // As with Enter, a line ending in a blank carries the pending text too.
  services_.console.SetTextColour(services_.settings.TransmitTextColour);
  CarryLastWord(CarryFrom::kKey);
}

void TransmitEditor::Left() {
  if (Refused()) return;
  if (column_ > 1) --column_;
}

void TransmitEditor::Right() {
  if (Refused()) return;
  if (column_ <= LineLength() && LineLength() < lineLimit_) ++column_;
}

// Home at column 1 is a feature's key, which is the dispatcher's to run.
void TransmitEditor::Home() {
  if (Refused()) return;
  if (column_ > 1) column_ = 1;
}

// Unlike the other editors, Ctrl-Left from column 2 stays there: the step two back finds no
// column to stand on.
void TransmitEditor::WordLeft() {
  if (Refused()) return;
  if (column_ != 2) column_ = line_edit::WordLeft(state_.CurrentLine.view(), column_);
}

void TransmitEditor::WordRight() {
  if (Refused()) return;
  column_ = std::min(line_edit::WordRight(state_.CurrentLine.view(), column_), PastTheLine());
}

void TransmitEditor::WordWrapSwitched() {
  BeginKey();
  const std::string_view line = state_.CurrentLine.view();
  if (line.empty()) return;
  if (wrapActive_) {
    sentAhead_ = line;
    return;
  }
  services_.port.SendString(line.substr(SentAheadLength()));
  sentAhead_.Clear();
  column_ = PastTheLine();
}

void TransmitEditor::DeleteLine() {
  if (Refused()) return;
  screen::TextConsole& console = services_.console;
  state_.CurrentLine.Clear();
  sentAhead_.Clear();
  console.MoveCursor(1, row_);
  console.ClearToEol();
  column_ = 1;
  console.WriteText(kBlank);
  if (wrapPending_) {
    wrapPending_ = false;
    wrapCarry_.Clear();
  }
}

}  // namespace toblix::session
