// Writes at absolute screen positions that leave the cursor, the window and the current
// TextAttribute alone, whole-screen save and restore, and the three cursor shapes.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "screen/text_console.hpp"

namespace toblix::screen {

using ScreenBuffer = std::array<std::uint8_t, kScreenBytes>;

constexpr std::uint8_t MakeAttribute(int fg, int bg) {
  return static_cast<std::uint8_t>(fg + 16 * bg);
}

// Text cut to 80 characters, written from cell (x, y); runs past column 80 continue on the
// next row; cells past the last one are dropped.
void DirectWrite(TextConsole& console, int x, int y, int fg, int bg, std::string_view text);
// Nothing for an empty text or a position off the screen; up to 255 characters otherwise.
void WriteAt(TextConsole& console, int x, int y, std::string_view text, int fg, int bg);
void WriteCentred(TextConsole& console, int y, std::string_view text, int fg, int bg);

void SaveScreen(const TextConsole& console, ScreenBuffer& buffer);
void RestoreScreen(TextConsole& console, const ScreenBuffer& buffer);

void HideCursor(TextConsole& console);
void ShowNormalCursor(TextConsole& console);
void ShowBlockCursor(TextConsole& console);
// The editors' cursor: underline while inserting, block while overwriting.
void ShowEditCursor(TextConsole& console, bool insertMode);
// 0 hidden, 1 block, 2 underline; other values are ignored.
void SetCursorShape(TextConsole& console, int n);

// Sets ColourDisplay from what the terminal can show.
void DetectVideo(TextConsole& console, bool terminalHasColour);

}  // namespace toblix::screen
