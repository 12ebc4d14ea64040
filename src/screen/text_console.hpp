// The TextConsole: the in-memory 80 x 25 screen with a current window, a cursor relative to
// that window (1-based, (1, 1) at its top-left), a current TextAttribute and a cursor shape,
// plus the keyboard, speaker and delays, which it takes from a Terminal and a Clock.
// Everything drawn lands in the cell image; the terminal is brought up to date only when the
// program is about to wait.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/screen_image.hpp"
#include "base/terminal.hpp"
#include "base/time_source.hpp"

namespace toblix::screen {

struct Window {
  int left = 1;
  int top = 1;
  int right = kColumns;
  int bottom = kRows;
  int Width() const { return right - left + 1; }
  int Height() const { return bottom - top + 1; }
  bool operator==(const Window&) const = default;
};

// How often work that does not wait looks at the keyboard and shows its progress.
inline constexpr Millis kWorkLookInterval = 25;

class TextConsole {
 public:
  TextConsole(Terminal& terminal, TimeSource& clock);

  void SetWindow(int x1, int y1, int x2, int y2);
  const Window& CurrentWindow() const { return window_; }
  void MoveCursor(int x, int y);
  int CursorX() const { return cursorX_; }
  int CursorY() const { return cursorY_; }

  void SetTextColour(int colour);
  void SetTextBackground(int colour);
  std::uint8_t TextAttribute() const { return attribute_; }
  void SetTextAttribute(std::uint8_t attribute) { attribute_ = attribute; }

  void ClearWindow();
  void ClearToEol();
  void WriteText(std::string_view text);
  void WriteText(char c);
  // A number right-aligned in a field of width (padded with blanks on the left).
  void WriteNumber(long value, int width = 0);
  void NewLine();

  // Moves the cells of a screen rectangle (0-based columns and rows, corners inclusive) by
  // `lines` rows and blanks the rows that come free with attribute. As with the PC's video
  // services, 0 lines (or more than the rectangle holds) blanks it all. The part of the
  // rectangle off the screen is ignored.
  void ScrollRegionUp(int lines, int left, int top, int right, int bottom, std::uint8_t attribute);
  void ScrollRegionDown(int lines, int left, int top, int right, int bottom,
                        std::uint8_t attribute);

  // Every wait below (GetKey, KeyWaiting, DelayMs, Refresh, WaitForEvent, WaitForWake) throws
  // TerminationRequested once the terminal reports a termination signal. During the unwinding
  // that follows they neither throw nor block: a teardown that waits goes straight on, and a
  // key it asks for is Esc, which cancels whatever prompt it meant to show.

  // Keyboard. GetKey waits for one key and reads all of it: its character code, and for an
  // extended key (code 0) its scan code; the scan code of an ordinary key reads as 0.
  PcKey GetKey();
  // The same, where only the character code matters (0 for an extended key).
  std::uint8_t ReadWholeKey() { return GetKey().code; }
  bool KeyWaiting();
  // For work that runs without waiting (a long send): takes in what the keyboard sent, at
  // most every kWorkLookInterval (showing the screen as it does), and takes the waiting key
  // when it is `key` (a character by its code, an extended key by its scan code). Any other
  // key stays waiting. Throws as the waits do.
  bool TakeKeyIfPressed(PcKey key);
  ShiftFlags ShiftState() { return terminal_.ShiftState(); }
  bool SeesModifiers() const { return terminal_.SeesModifiers(); }

  void DelayMs(Millis ms);
  // As DelayMs, but during the unwinding after a termination signal the time still passes in
  // full (nothing is drawn then): for the pauses a device must see on the way out.
  void GuardDelayMs(Millis ms);
  void StartTone(int hz) { terminal_.StartTone(hz); }
  void StopTone() { terminal_.StopTone(); }

  CursorShape GetCursorShape() const { return cursorShape_; }
  void SetCursorShape(CursorShape shape) { cursorShape_ = shape; }

  bool ColourDisplay() const { return colourDisplay_; }
  void SetColourDisplay(bool colour) { colourDisplay_ = colour; }

  ScreenImage& Image() { return image_; }
  const ScreenImage& Image() const { return image_; }
  CursorState Cursor() const;

  // Shows the image on the terminal (only what changed).
  void Present();
  // Present, then take in what the keyboard sent, without waiting.
  void Refresh();
  // Present, then block until a key is ready, another thread wakes the loop, or timeout.
  void WaitForEvent(std::optional<Millis> timeout);
  // Present, then block until another thread wakes the loop or timeout; keys wait.
  void WaitForWake(Millis timeout);

  TimeSource& GetClock() { return clock_; }

 private:
  // True when waiting must stop: throws when the program is to end and nothing unwinds yet.
  bool Terminating() const;
  void PutGlyph(std::uint8_t glyph);
  void LineFeed();

  Terminal& terminal_;
  TimeSource& clock_;
  ScreenImage image_;
  Window window_;
  int cursorX_ = 1;
  int cursorY_ = 1;
  std::uint8_t attribute_ = 0x07;
  CursorShape cursorShape_ = CursorShape::kUnderline;
  bool colourDisplay_ = true;
  std::optional<PcKey> pendingKey_;
  Millis lastWorkLook_ = 0;
};

}  // namespace toblix::screen
