/*
 * Keeps an in-memory picture of the screen, with a window, a cursor and a current attribute, and
 * hands it to the terminal when Present is called. Text goes through PutGlyph, which moves the
 * cursor and scrolls the window through LineFeed. Keys come one at a time from the terminal into
 * pendingKey_, where they stay until taken. The waiting methods present the picture before they
 * sleep and go through Terminating, which turns a termination signal into an exception.
 */
#include "screen/text_console.hpp"

#include <algorithm>
#include <exception>
#include <string>

#include "base/line_path.hpp"
#include "base/pc_keys.hpp"

namespace toblix::screen {

namespace {
// Cuts a 0-based rectangle to the screen; false when nothing of it is left.
bool ClipRegion(int& left, int& top, int& right, int& bottom) {
  left = std::max(left, 0);
  top = std::max(top, 0);
  right = std::min(right, kColumns - 1);
  bottom = std::min(bottom, kRows - 1);
  // A region wholly off the screen comes out reversed: columns 85 to 90 become 85 to 79.
  return left <= right && top <= bottom;
}
}  // namespace

TextConsole::TextConsole(Terminal& terminal, TimeSource& clock)
    : terminal_(terminal), clock_(clock) {}

TOBLIX_LINE_PATH void TextConsole::SetWindow(int x1, int y1, int x2, int y2) {
  // A bad rectangle is ignored as a whole, leaving window and cursor as they were.
  if (x1 < 1 || x1 > x2 || x2 > kColumns || y1 < 1 || y1 > y2 || y2 > kRows) return;
  window_ = {x1, y1, x2, y2};
  cursorX_ = 1;
  cursorY_ = 1;
}

TOBLIX_LINE_PATH void TextConsole::MoveCursor(int x, int y) {
  // Positions count from 1 within the window, not the screen.
  if (x < 1 || x > window_.Width() || y < 1 || y > window_.Height()) return;
  cursorX_ = x;
  cursorY_ = y;
}

TOBLIX_LINE_PATH void TextConsole::SetTextColour(int colour) {
  // Keeps the background bits and clears bit 7: 0x1F with colour 14 becomes 0x1E.
  // SetTextBackground leaves bit 7 alone.
  attribute_ = static_cast<std::uint8_t>((attribute_ & 0x70) | (colour & 0x0F));
}

TOBLIX_LINE_PATH void TextConsole::SetTextBackground(int colour) {
  attribute_ = static_cast<std::uint8_t>((attribute_ & 0x8F) | ((colour & 0x07) << 4));
}

void TextConsole::ClearWindow() {
  for (int y = window_.top; y <= window_.bottom; ++y) {
    for (int x = window_.left; x <= window_.right; ++x)
      image_.At(x, y) = {' ', attribute_};
  }
  cursorX_ = 1;
  cursorY_ = 1;
}

void TextConsole::ClearToEol() {
  // Clears from the cursor to the window's right edge; the cursor stays put.
  const int y = window_.top + cursorY_ - 1;
  for (int x = window_.left + cursorX_ - 1; x <= window_.right; ++x) {
    image_.At(x, y) = {' ', attribute_};
  }
}

TOBLIX_LINE_PATH void TextConsole::LineFeed() {
  if (cursorY_ < window_.Height()) {
    ++cursorY_;
    return;
  }
  // On the bottom row the text moves up and the cursor stays. The region is 0-based, hence the
  // subtractions.
  ScrollRegionUp(1, window_.left - 1, window_.top - 1, window_.right - 1, window_.bottom - 1,
                 attribute_);
}

TOBLIX_LINE_PATH void TextConsole::PutGlyph(std::uint8_t glyph) {
  switch (glyph) {
    case keys::kCr:
      cursorX_ = 1;
      return;
    case keys::kLf:
      LineFeed();
      return;
    case keys::kBackspace:
      // Steps back without erasing, and not past the window's left edge.
      if (cursorX_ > 1) --cursorX_;
      return;
    case keys::kBel:
      terminal_.Bell();
      return;
    default:
      break;
  }
  image_.At(window_.left + cursorX_ - 1, window_.top + cursorY_ - 1) = {glyph, attribute_};
  // The wrap comes with the glyph that fills the last column, not with the next one, so filling
  // the bottom right cell scrolls the window at once.
  if (cursorX_ < window_.Width()) {
    ++cursorX_;
    return;
  }
  cursorX_ = 1;
  LineFeed();
}

void TextConsole::WriteText(std::string_view text) {
  for (char c : text)
    PutGlyph(static_cast<std::uint8_t>(c));
}

TOBLIX_LINE_PATH void TextConsole::WriteText(char c) {
  PutGlyph(static_cast<std::uint8_t>(c));
}

void TextConsole::WriteNumber(long value, int width) {
  std::string digits = std::to_string(value);
  // 42 in width 5 gets three spaces in front; a number wider than the width is written whole.
  if (static_cast<int>(digits.size()) < width) {
    digits.insert(0, static_cast<std::size_t>(width) - digits.size(), ' ');
  }
  WriteText(digits);
}

TOBLIX_LINE_PATH void TextConsole::NewLine() {
  cursorX_ = 1;
  LineFeed();
}

TOBLIX_LINE_PATH void TextConsole::ScrollRegionUp(int lines, int left, int top, int right,
                                                  int bottom, std::uint8_t attribute) {
  if (!ClipRegion(left, top, right, bottom)) return;
  const int height = bottom - top + 1;
  // Zero, negative or too large a count blanks the whole clipped region.
  if (lines <= 0 || lines > height) lines = height;
  // Top to bottom, so a row is copied before it is overwritten. Scrolling rows 2 to 16 by one, row
  // 2 takes row 3 and row 16 is blanked.
  for (int y = top; y <= bottom; ++y) {
    Cell* row = &image_.cells[static_cast<std::size_t>(y * kColumns + left)];
    const int from = y + lines;
    if (from <= bottom) {
      const Cell* source = &image_.cells[static_cast<std::size_t>(from * kColumns + left)];
      std::copy(source, source + (right - left + 1), row);
    } else {
      std::fill(row, row + (right - left + 1), Cell{' ', attribute});
    }
  }
}

void TextConsole::ScrollRegionDown(int lines, int left, int top, int right, int bottom,
                                   std::uint8_t attribute) {
  if (!ClipRegion(left, top, right, bottom)) return;
  const int height = bottom - top + 1;
  if (lines <= 0 || lines > height) lines = height;
  // Bottom to top, for the same reason as the upward scroll: the source rows lie above and must
  // still be intact.
  for (int y = bottom; y >= top; --y) {
    Cell* row = &image_.cells[static_cast<std::size_t>(y * kColumns + left)];
    const int from = y - lines;
    if (from >= top) {
      const Cell* source = &image_.cells[static_cast<std::size_t>(from * kColumns + left)];
      std::copy(source, source + (right - left + 1), row);
    } else {
      std::fill(row, row + (right - left + 1), Cell{' ', attribute});
    }
  }
}

PcKey TextConsole::GetKey() {
  while (!KeyWaiting()) {
    // Reached while an exception unwinds. KeyWaiting may then stay false for good, so Esc is given
    // to let the caller finish.
    if (Terminating()) return {keys::kEsc, 0};
    Present();
    // A wake-up can end this wait without a key, hence the loop.
    terminal_.Wait(std::nullopt, WaitFor::kKeyOrWake);
  }
  const PcKey key = *pendingKey_;
  pendingKey_.reset();
  return {key.code, key.code == 0 ? key.scan : std::uint8_t{0}};
}

TOBLIX_LINE_PATH bool TextConsole::Terminating() const {
  const std::optional<int> signal = terminal_.TerminationSignal();
  if (!signal) return false;
  // Throwing from a destructor during unwinding could end the program, so callers get true instead
  // and must return without waiting for input.
  if (std::uncaught_exceptions() == 0) throw TerminationRequested{*signal};
  return true;
}

TOBLIX_LINE_PATH bool TextConsole::KeyWaiting() {
  // A key already taken still counts after a termination signal; the signal is looked at before
  // another is fetched.
  if (pendingKey_) return true;
  if (Terminating()) return false;
  pendingKey_ = terminal_.TakeKey();
  return pendingKey_.has_value();
}

bool TextConsole::TakeKeyIfPressed(PcKey key) {
  const Millis now = clock_.Now();
  // Callers may poll in a tight loop, so the picture is presented at most once per interval.
  if (now - lastWorkLook_ >= kWorkLookInterval) {
    lastWorkLook_ = now;
    Refresh();
  }
  if (!KeyWaiting()) return false;
  const PcKey waiting = *pendingKey_;
  // A character key is matched by code alone, an extended key by scan code with code 0: asking for
  // {0, 59} matches F1. Any other key stays pending and hides later ones until it is taken.
  if (key.code != 0 ? waiting.code != key.code : waiting.code != 0 || waiting.scan != key.scan)
    return false;
  pendingKey_.reset();
  return true;
}

// Waits on the terminal rather than sleeping, so a resize during a long delay (the title
// screen) is drawn at once; keys that arrive are kept for later.
void TextConsole::DelayMs(Millis ms) {
  // The deadline is fixed once, so early wake-ups do not lengthen the delay.
  const Millis until = clock_.Now() + ms;
  for (;;) {
    if (Terminating()) return;
    Present();
    const Millis left = until - clock_.Now();
    if (left <= 0) return;
    terminal_.Wait(left, WaitFor::kWakeOnly);
  }
}

void TextConsole::GuardDelayMs(Millis ms) {
  const Millis until = clock_.Now() + ms;
  for (Millis left = ms; left > 0; left = until - clock_.Now()) {
    if (Terminating()) {
      // Unlike DelayMs, this sits out the remaining time even during unwinding, without drawing.
      // Outside unwinding, Terminating still throws and cuts it short.
      terminal_.Wait(left, WaitFor::kTimeOnly);
      continue;
    }
    Present();
    terminal_.Wait(left, WaitFor::kWakeOnly);
  }
}

TOBLIX_LINE_PATH CursorState TextConsole::Cursor() const {
  // Turns the window position into a 1-based screen position: column 1, row 1 of a window starting
  // at row 3 is (1, 3).
  return {window_.left + cursorX_ - 1, window_.top + cursorY_ - 1, cursorShape_};
}

TOBLIX_LINE_PATH void TextConsole::Present() {
  terminal_.Present(image_, Cursor());
}

void TextConsole::Refresh() {
  if (Terminating()) return;
  Present();
  terminal_.Wait(0, WaitFor::kWakeOnly);
}

TOBLIX_LINE_PATH void TextConsole::WaitForEvent(std::optional<Millis> timeout) {
  if (Terminating()) return;
  Present();
  // A pending key has already left the terminal and might not end the wait, so sleeping here could
  // strand it. The picture is presented first either way.
  if (pendingKey_) return;
  terminal_.Wait(timeout, WaitFor::kKeyOrWake);
}

void TextConsole::WaitForWake(Millis timeout) {
  if (Terminating()) return;
  Present();
  // Sleeps even with a key pending, since keys are not what this wait is for.
  terminal_.Wait(timeout, WaitFor::kWakeOnly);
}

}  // namespace toblix::screen
