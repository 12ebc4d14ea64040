/*
 * Switches the console between fixed areas of the session screen by setting colours, window and
 * cursor shape. SetWindow puts the cursor at the window's top left, so a position can be restored
 * only after a window is selected. None of these functions clears or redraws text.
 */
#include "screen/session_windows.hpp"

#include "base/line_path.hpp"
#include "screen/direct_screen.hpp"

namespace toblix::screen {

namespace {

void SetColours(TextConsole& console, int fg, int bg) {
  console.SetTextColour(fg);
  console.SetTextBackground(bg);
}

void SelectEditorWindow(TextConsole& console, Position cursor, bool insertMode) {
  // MoveCursor checks against the current window, so the window comes first. A cursor outside its
  // 80 by 4 cells is ignored and stays at (1, 1).
  console.SetWindow(1, 19, 80, 22);
  console.MoveCursor(cursor.x, cursor.y);
  ShowEditCursor(console, insertMode);
}

}  // namespace

// Leaves the text colours as they are, unlike the other windows.
void SelectFullScreen(TextConsole& console) {
  console.SetWindow(1, 1, 80, 25);
  HideCursor(console);
}

TOBLIX_LINE_PATH void SelectReceiveWindow(TextConsole& console, const config::Settings& settings) {
  SetColours(console, settings.ReceiveTextColour, settings.BackgroundColour);
  console.SetWindow(1, 3, 80, 17);
  HideCursor(console);
}

TOBLIX_LINE_PATH void SelectTransmitWindow(TextConsole& console, const config::Settings& settings,
                                           Position transmitCursor, bool insertMode) {
  SetColours(console, settings.TransmitTextColour, settings.BackgroundColour);
  SelectEditorWindow(console, transmitCursor, insertMode);
}

void SelectTypeAheadWindow(TextConsole& console, const config::Settings& settings,
                           Position typeAheadCursor, bool insertMode) {
  // Same rows as the transmit window; only the text colour differs.
  SetColours(console, settings.HighLightTextColour, settings.BackgroundColour);
  SelectEditorWindow(console, typeAheadCursor, insertMode);
}

void SelectZoomWindow(TextConsole& console, const config::Settings& settings) {
  SetColours(console, settings.ReceiveTextColour, settings.BackgroundColour);
  // Rows 3 to 22 take in both the receive window and the editor's rows.
  console.SetWindow(1, 3, 80, 22);
  HideCursor(console);
}

}  // namespace toblix::screen
