#include "type_ahead/type_ahead.hpp"

#include <algorithm>
#include <memory>
#include <string_view>

#include "base/pc_keys.hpp"
#include "screen/direct_screen.hpp"
#include "screen/session_windows.hpp"
#include "screen/window_stack.hpp"
#include "session/error_beep.hpp"
#include "session/line_edit.hpp"

namespace toblix::session {

namespace {

namespace keys = screen::keys;

constexpr int kCapacity = 255;
constexpr int kRowCells = 80;
constexpr char kBlank = ' ';
// With word wrap the echo of a transmit-mode send breaks before this column.
constexpr int kWrapColumn = 79;
constexpr int kFrameRow = 18;

}  // namespace

void DrawTypeAheadFrame(screen::TextConsole& console, const config::Settings& settings,
                        bool active) {
  DrawFrameLine(console, settings, kFrameRow, "[ Type Ahead Window ]", active);
}

TypeAhead::TypeAhead(SessionContext& context) : context_(context), plug_(context.registry) {
  plug_.OnKey(keys::kF9, [this] { ToggleTypeAhead(); });
  plug_.OnKey(keys::kF10, [this] { SendTypeAhead(); });
  plug_.TakesKeyboard(*this);
  plug_.MarksSlotWhileRunning(kTypeAheadSlot, [this] { return active_; });
  plug_.Offers<TypeAheadMode>(*this);
}

TypeAhead::~TypeAhead() {
  if (entryPushed_) context_.services.windows.Pop();
}

void TypeAhead::Select() {
  screen::SelectTypeAheadWindow(context_.services.console, context_.services.settings, cursor_,
                                context_.state.InsertMode);
}

void TypeAhead::DrawFrame(bool active) {
  DrawTypeAheadFrame(context_.services.console, context_.services.settings, active);
}

// The whole text, where its cursor expects it (the first 80 characters would leave the rest
// off the window).
void TypeAhead::Redraw() {
  screen::TextConsole& console = context_.services.console;
  Select();
  console.ClearWindow();
  console.WriteText(context_.state.CurrentLine.view());
  console.MoveCursor(cursor_.x, cursor_.y);
}

void TypeAhead::SelectTransmitWindow() {
  const SessionState& state = context_.state;
  screen::SelectTransmitWindow(context_.services.console, context_.services.settings,
                               state.TransmitCursor, state.InsertMode);
}

// ---- F9 ----

void TypeAhead::ToggleTypeAhead() {
  if (!IsPacket(context_.services.modeWord)) {
    ErrorBeep(context_.services.console);
    return;
  }
  active_ = !active_;
  if (active_) {
    Enter();
  } else {
    Leave();
  }
}

void TypeAhead::Enter() {
  SessionState& state = context_.state;
  screen::TextConsole& console = context_.services.console;
  savedTransmitLine_ = state.CurrentLine;
  savedTransmitCursor_ = state.TransmitCursor;
  wordWrapBefore_ = state.WordWrap;
  if (state.WordWrap) context_.screen.ToggleWordWrap();

  auto entry = std::make_unique<screen::BoxNode>();
  entry->saved = screen::SaveWindowState(console);
  SelectTransmitWindow();
  entry->outer = console.CurrentWindow();
  screen::SaveWindowArea(console, entry->area);
  context_.services.windows.Push(std::move(entry));
  entryPushed_ = true;

  Select();
  console.ClearWindow();
  state.CurrentLine = buffer_;
  buffer_.Clear();
  console.WriteText(state.CurrentLine.view());

  screen::SelectFullScreen(console);
  DrawTypeAheadFrame(console, context_.services.settings, true);
  MarkStateSlot(console, context_.services.settings, context_.services.keyBar, kTypeAheadSlot,
                true);
  Select();
  PlaceCursor();
}

void TypeAhead::Leave() {
  SessionState& state = context_.state;
  screen::TextConsole& console = context_.services.console;
  screen::WindowStack& windows = context_.services.windows;
  buffer_ = state.CurrentLine;
  if (wordWrapBefore_) context_.screen.ToggleWordWrap();

  screen::SelectFullScreen(console);
  MarkStateSlot(console, context_.services.settings, context_.services.keyBar, kTypeAheadSlot,
                false);
  DrawTransmitFrame(console, context_.services.settings, true);
  SelectTransmitWindow();
  console.ClearWindow();
  std::unique_ptr<screen::BoxNode> entry = windows.Pop();
  entryPushed_ = false;
  if (entry) screen::RestoreWindowArea(console, entry->area);

  state.CurrentLine = savedTransmitLine_;
  state.TransmitCursor = savedTransmitCursor_;
  savedTransmitLine_.Clear();
  if (entry) screen::RestoreWindowState(console, entry->saved);
  SelectTransmitWindow();
}

// ---- editing ----

screen::Position TypeAhead::CellOf(int position) {
  return {(position - 1) % kRowCells + 1, (position - 1) / kRowCells + 1};
}

void TypeAhead::PlaceCursor() {
  const screen::Position cell = CellOf(position_);
  context_.services.console.MoveCursor(cell.x, cell.y);
}

// The text again from the window's first cell; a blank after it covers a character that moved
// left.
void TypeAhead::Rewrite(bool trailingBlank) {
  screen::TextConsole& console = context_.services.console;
  console.MoveCursor(1, 1);
  console.WriteText(context_.state.CurrentLine.view());
  if (trailingBlank) console.WriteText(kBlank);
}

void TypeAhead::TypeAheadKey(std::uint8_t code, std::uint8_t dispatch) {
  // Another key may have written in the window meanwhile (Ctrl-D echoes its commands there) or
  // left another window current (a shell's return): the text's own cursor is where this key
  // acts.
  cursor_ = CellOf(position_);
  Select();
  switch (dispatch) {
    case 0:
      // Other control characters mean nothing here.
      if (line_edit::Typable(code)) Type(static_cast<char>(code));
      break;
    case keys::kCtrlC:
      Clear();
      break;
    case keys::kBackspace:
      Backspace();
      break;
    case keys::kDel:
      Delete();
      break;
    default:
      Move(dispatch);
      break;
  }
  PlaceCursor();
}

// Position 256 is reached only by filling the text at its end; nothing can go there.
void TypeAhead::Type(char ch) {
  LenString<255>& text = context_.state.CurrentLine;
  screen::TextConsole& console = context_.services.console;
  const int length = static_cast<int>(text.size());
  if (position_ > kCapacity) {
    ErrorBeep(console);
    return;
  }
  if (!context_.state.InsertMode) {
    console.WriteText(ch);
    line_edit::OverwriteAt(text, position_, ch);
    if (position_ < kCapacity) ++position_;
    return;
  }
  if (position_ <= length) {
    line_edit::InsertAt(text, position_, ch);
    Rewrite(false);
    if (position_ < kCapacity) ++position_;
  } else if (length == kCapacity) {
    ErrorBeep(console);
  } else {
    text.Append(ch);
    console.WriteText(ch);
    ++position_;
  }
}

void TypeAhead::Backspace() {
  if (position_ == 1) {
    ErrorBeep(context_.services.console);
    return;
  }
  --position_;
  line_edit::DeleteAt(context_.state.CurrentLine, position_);
  Rewrite(true);
}

void TypeAhead::Delete() {
  line_edit::DeleteAt(context_.state.CurrentLine, position_);
  Rewrite(true);
}

void TypeAhead::Clear() {
  context_.state.CurrentLine.Clear();
  buffer_.Clear();
  position_ = 1;
  context_.services.console.ClearWindow();
}

void TypeAhead::Move(std::uint8_t dispatch) {
  const std::string_view text = context_.state.CurrentLine.view();
  const int length = static_cast<int>(text.size());
  int to = position_;
  bool refused = false;
  switch (dispatch) {
    case keys::kLeft:
      refused = position_ == 1;
      to = position_ - 1;
      break;
    case keys::kRight:
      refused = !(position_ <= length && length < kCapacity);
      to = position_ + 1;
      break;
    case keys::kHome:
      refused = position_ == 1;
      to = 1;
      break;
    case keys::kEnd:
      refused = position_ >= length;
      to = length + 1;
      break;
    case keys::kUp:
      if (position_ > kRowCells) to = position_ - kRowCells;
      break;
    case keys::kDown:
      refused = !(position_ + kRowCells < kCapacity && position_ + kRowCells <= length + 1);
      to = position_ + kRowCells;
      break;
    case keys::kCtrlLeft:
      refused = position_ == 1;
      to = line_edit::WordLeft(text, position_);
      break;
    case keys::kCtrlRight:
      refused = position_ >= length;
      to = line_edit::WordRight(text, position_);
      break;
    default:
      return;
  }
  if (refused) {
    ErrorBeep(context_.services.console);
  } else {
    position_ = to;
  }
}

// ---- F10 ----

void TypeAhead::SendTypeAhead() {
  if (!IsPacket(context_.services.modeWord)) {
    ErrorBeep(context_.services.console);
  } else if (active_) {
    SendFromTypeAhead();
  } else {
    SendFromTransmit();
  }
}

// Word wrap is off throughout type-ahead mode: the text goes out as it stands, in history
// lines of 80.
void TypeAhead::SendFromTypeAhead() {
  SessionState& state = context_.state;
  screen::TextConsole& console = context_.services.console;
  tnc::SerialPort& port = context_.services.port;
  if (state.CurrentLine.empty()) {
    ErrorBeep(console);
    return;
  }
  LenString<255> sendLine;
  for (char ch : state.CurrentLine.view()) {
    if (sendLine.size() == kRowCells) {
      context_.histories.StoreTransmitLine(sendLine.view());
      sendLine.Clear();
    }
    port.SendByte(static_cast<std::uint8_t>(ch));
    sendLine.Append(ch);
  }
  console.WriteText(sendLine.view());
  context_.histories.StoreTransmitLine(sendLine.view());
  port.SendByte(keys::kCr);
  state.CurrentLine.Clear();
  position_ = 1;
  console.ClearWindow();
}

// The buffer is echoed in the transmit window from column 1 of the cursor's row as it goes
// out; the buffer itself stays, to be sent again.
void TypeAhead::SendFromTransmit() {
  SessionState& state = context_.state;
  screen::TextConsole& console = context_.services.console;
  if (buffer_.empty()) {
    ErrorBeep(console);
    return;
  }
  LenString<255> sendLine;
  int column = 1;
  int row = state.TransmitCursor.y;
  SelectTransmitWindow();
  for (char ch : buffer_.view()) {
    console.MoveCursor(column, row);
    console.WriteText(ch);
    context_.services.port.SendByte(static_cast<std::uint8_t>(ch));
    sendLine.Append(ch);
    ++column;
    EchoBreak(sendLine, column, row, ch);
  }
  if (!state.CurrentLine.empty()) {
    console.NewLine();
    context_.histories.StoreTransmitLine(sendLine.view());
    context_.services.port.SendByte(keys::kCr);
    console.WriteText(state.CurrentLine.view());
    // Whatever of the typed line an earlier send had put ahead went out with that CR: the
    // line shown again goes out whole at its end.
    context_.editor.MarkSentAhead({});
    state.TransmitCursor = {console.CursorX(), console.CursorY()};
  } else {
    state.CurrentLine = sendLine;
    // Those characters are on their way already: the line's end must not send them again.
    context_.editor.MarkSentAhead(sendLine.view());
    // At the line's end, not after the blank a carried word is shown with.
    state.TransmitCursor = {column, row};
  }
}

// The line breaks of the echo: without word wrap where the window wraps by itself; with it
// before column 79, carrying the unfinished word to the next row. No CR goes out for either:
// the characters have gone to the TNC already.
void TypeAhead::EchoBreak(LenString<255>& sendLine, int& column, int& row, char last) {
  screen::TextConsole& console = context_.services.console;
  Histories& sent = context_.histories;
  if (!context_.state.WordWrap) {
    if (column <= kRowCells) return;
    sent.StoreTransmitLine(sendLine.view());
    sendLine.Clear();
  } else {
    if (column != kWrapColumn) return;
    const std::size_t blank = sendLine.view().find_last_of(kBlank);
    if (last == kBlank || blank == std::string_view::npos) {
      // A line without a blank to break at breaks where it stands.
      sent.StoreTransmitLine(sendLine.view());
      sendLine.Clear();
      console.NewLine();
    } else {
      const std::string_view all = sendLine.view();
      LenString<255> word(all.substr(blank + 1));
      const LenString<255> kept(all.substr(0, blank + 1));
      console.MoveCursor(1, row);
      console.WriteText(kept.view());
      console.WriteText(kBlank);
      console.ClearToEol();
      console.NewLine();
      sent.StoreTransmitLine(kept.view());
      sendLine = word;
      console.WriteText(sendLine.view());
      console.WriteText(kBlank);
      column = static_cast<int>(sendLine.size()) + 1;
      row = console.CursorY();
      return;
    }
  }
  column = console.CursorX();
  row = console.CursorY();
}

}  // namespace toblix::session
