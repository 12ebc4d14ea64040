// The transmit editor's rules, one method per key. Each key starts from BeginKey's view of the
// line (column from the cursor, row from the cursor) and leaves column and row where the cursor
// belongs; the caller moves it there. Every index into CurrentLine or WrapCarry is checked
// against its length first, and both strings cut what does not fit.
#include "session/transmit_editor.hpp"

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "session/error_beep.hpp"
#include "session/mode_word.hpp"

namespace toblix::session {
namespace {

constexpr char kBlank = ' ';
constexpr std::uint8_t kCr = 0x0D;
constexpr std::uint8_t kBackspace = 0x08;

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
    : services_(services), state_(state), histories_(histories) {}

void TransmitEditor::BeginKey() {
  wrapActive_ = IsPacket(services_.modeWord) && state_.WordWrap;
  lineLimit_ = wrapActive_ ? kWrapLineLimit : kPlainLineLimit;
  column_ = state_.CurrentLine.empty() ? 1 : services_.console.CursorX();
  row_ = services_.console.CursorY();
}

bool TransmitEditor::BlankAt(int column) const {
  return WithinLine(column) && state_.CurrentLine[static_cast<std::size_t>(column - 1)] == kBlank;
}

void TransmitEditor::Redraw() {
  screen::TextConsole& console = services_.console;
  console.MoveCursor(1, row_);
  console.WriteText(state_.CurrentLine.view());
}

// The blank wipes the character that moved left when one was taken out.
void TransmitEditor::RedrawWithBlank() {
  Redraw();
  services_.console.WriteText(kBlank);
}

void TransmitEditor::SendLine() {
  services_.port.SendString(state_.CurrentLine.view());
  services_.port.SendByte(kCr);
  histories_.StoreTransmitLine(state_.CurrentLine.view());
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
  if (!wrapActive_ && column_ >= kBreakColumn) {
    BreakScreenLine(ch);
    return;
  }
  if (!wrapActive_) services_.port.SendByte(Byte(ch));

  LenString<255>& line = state_.CurrentLine;
  const int typedAt = column_;
  if (column_ > LineLength() && column_ <= lineLimit_) {
    line.Append(ch);
  } else {
    if (wrapActive_ && WithinLine(column_) && LineLength() >= kKeptColumns) {
      PushIntoCarry(kKeptColumns - 1);
    }
    // A column beyond the end (only after odd cursor moves) appends rather than losing ch.
    const auto at = static_cast<std::size_t>(std::min(column_ - 1, LineLength()));
    line.Insert(at, ch);
  }
  Redraw();

  if (wrapActive_ && typedAt == kWrapLineLimit) {
    if (ch == kBlank) {
      SendLine();
      line.Clear();
      services_.console.NewLine();
      column_ = 1;
      row_ = services_.console.CursorY();
    } else {
      // Text pushed off the line earlier follows the carried word onto the next line; only a
      // carry left over from an earlier line (no longer pending) is dropped.
      if (!wrapPending_) wrapCarry_.Clear();
      wrapPending_ = false;
      CarryLastWord(CarryFrom::kTyping);
    }
    return;
  }
  if (column_ < lineLimit_) ++column_;
}

// Without word wrap the line has already gone to the TNC character by character; the screen
// line ends here and no CR is sent. Writing the 80th column has moved the cursor to the next
// row (scrolling the window at its bottom); a longer line leaves it inside that row instead.
void TransmitEditor::BreakScreenLine(char ch) {
  LenString<255>& line = state_.CurrentLine;
  screen::TextConsole& console = services_.console;
  line.Append(ch);
  Redraw();
  histories_.StoreTransmitLine(line.view());
  services_.port.SendByte(Byte(ch));
  line.Clear();
  wrapCarry_.Clear();
  wrapPending_ = false;  // nothing is left to pull back
  if (console.CursorX() != 1) console.NewLine();
  column_ = 1;
  row_ = console.CursorY();
}

// No automatic break and no carry here: at the limit each character replaces the last.
void TransmitEditor::TypeOverwriting(char ch) {
  screen::TextConsole& console = services_.console;
  console.MoveCursor(column_, row_);
  console.WriteText(ch);
  if (!wrapActive_) services_.port.SendByte(Byte(ch));
  LenString<255>& line = state_.CurrentLine;
  if (WithinLine(column_)) {
    line[static_cast<std::size_t>(column_ - 1)] = ch;
  } else {
    line.Append(ch);
  }
  if (column_ < lineLimit_) ++column_;
}

// ---- the wrap carry ----

// A full WrapCarry drops its last character to make room in front.
void TransmitEditor::PushIntoCarry(std::size_t index) {
  LenString<255>& line = state_.CurrentLine;
  if (index >= line.size()) return;
  wrapCarry_.Insert(0, line[index]);
  line.Erase(index);
  wrapPending_ = true;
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

// The unfinished word after the line's last blank moves in front of WrapCarry and the rest,
// ending in that blank, goes to the TNC. A line without a blank has no word to carry: it goes
// as it stands, so one word of 79 characters is sent whole and typing goes on on a fresh
// line. An empty line sends nothing; the carry simply becomes the line.
void TransmitEditor::CarryLastWord(CarryFrom from) {
  LenString<255>& line = state_.CurrentLine;
  screen::TextConsole& console = services_.console;
  if (line.empty()) {
    StartLineFromCarry(from);
    return;
  }
  const std::size_t lastBlank = line.view().rfind(kBlank);
  if (lastBlank != std::string_view::npos) {
    while (line.size() > lastBlank + 1) {
      wrapCarry_.Insert(0, line.back());
      line.Truncate(line.size() - 1);
    }
  }
  SendLine();
  Redraw();
  console.ClearToEol();
  console.NewLine();
  StartLineFromCarry(from);
}

// When typing forced the carry, blanks at the start of the new line go, and a blank after it
// wipes the cell where the cursor stood.
void TransmitEditor::StartLineFromCarry(CarryFrom from) {
  LenString<255>& line = state_.CurrentLine;
  screen::TextConsole& console = services_.console;
  line.Assign(wrapCarry_.view());
  wrapCarry_.Clear();
  if (from == CarryFrom::kTyping) {
    const std::size_t firstText = line.view().find_first_not_of(kBlank);
    line.Erase(0, firstText == std::string_view::npos ? line.size() : firstText);
  }
  row_ = console.CursorY();
  console.MoveCursor(1, row_);
  console.WriteText(line.view());
  if (from == CarryFrom::kTyping) console.WriteText(kBlank);
  column_ = LineLength() + 1;
}

// ---- editing keys ----

void TransmitEditor::Backspace() {
  if (!wrapActive_) services_.port.SendByte(kBackspace);
  if (column_ > 1) --column_;
  if (WithinLine(column_)) {
    state_.CurrentLine.Erase(static_cast<std::size_t>(column_ - 1));
    RedrawWithBlank();
  }
  PullBackCarry();
}

void TransmitEditor::Delete() {
  if (WithinLine(column_)) {
    state_.CurrentLine.Erase(static_cast<std::size_t>(column_ - 1));
    RedrawWithBlank();
  }
  PullBackCarry();
}

void TransmitEditor::Enter() {
  LenString<255>& line = state_.CurrentLine;
  screen::TextConsole& console = services_.console;
  if (!wrapActive_) {
    console.NewLine();
    services_.port.SendByte(kCr);
    histories_.StoreTransmitLine(line.view());
    row_ = console.CursorY();
    line.Clear();
    column_ = 1;
    return;
  }
  if (wrapPending_) {
    wrapPending_ = false;
    line.Truncate(kKeptColumns);
    if (!line.empty() && line.back() == kBlank) return;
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
  return std::min(LineLength() + 1, lineLimit_);
}

void TransmitEditor::End() {
  if (!wrapPending_) {
    column_ = PastTheLine();
    return;
  }
  wrapPending_ = false;
  column_ = LineLength();
  const LenString<255>& line = state_.CurrentLine;
  if (!line.empty() && line.back() == kBlank) return;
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

// Home at column 1 starts transmit scroll mode, which is the dispatcher's to start.
void TransmitEditor::Home() {
  if (Refused()) return;
  if (column_ > 1) column_ = 1;
}

// From the start of a word to the start of the word before it; from inside a word to its
// start. Positions past the end of the line count as part of the last word.
void TransmitEditor::WordLeft() {
  if (Refused()) return;
  int column = column_;
  if (column > 1) column -= 2;
  while (column > 1 && !BlankAt(column))
    --column;
  if (column > 1) ++column;
  if (column >= 1) column_ = column;
}

// To the column after the blank that ends the current word (or past the end of the line).
void TransmitEditor::WordRight() {
  if (Refused()) return;
  const int length = LineLength();
  int column = column_;
  if (column < length) column += 2;
  while (column < length && !BlankAt(column))
    ++column;
  if (column <= length) ++column;
  column_ = std::min(column, PastTheLine());
}

void TransmitEditor::DeleteLine() {
  if (Refused()) return;
  screen::TextConsole& console = services_.console;
  state_.CurrentLine.Clear();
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
