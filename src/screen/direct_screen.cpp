/*
 * Writes text straight into the console's cell image by linear cell index, copies the whole image
 * out and back, and picks cursor shapes. The positioned writes meet in WriteRun, which does the
 * clipping, and Attribute, which packs the colours. Nothing here asks the terminal to draw.
 */
#include "screen/direct_screen.hpp"

#include "base/line_path.hpp"

namespace toblix::screen {

namespace {

// Writes text from linear cell index `start`, dropping whatever falls outside the screen.
// The index is wide so that no position a caller passes can overflow it.
void WriteRun(TextConsole& console, std::int64_t start, std::string_view text,
              std::uint8_t attribute) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const std::int64_t index = start + static_cast<std::int64_t>(i);
    // Skips rather than stops, since later characters may still land on the screen: from start -2,
    // "ABCD" puts C in cell 0 and D in cell 1. Past the last cell no later one can, hence the
    // break.
    if (index < 0) continue;
    if (index >= kCellCount) break;
    console.Image().cells[static_cast<std::size_t>(index)] = {static_cast<std::uint8_t>(text[i]),
                                                              attribute};
  }
}

// The masks keep the colours from spilling into each other's bits: fg 14 on bg 1 gives 14 + 16 =
// 30, and bg 9 is cut to 1.
std::uint8_t Attribute(int fg, int bg) {
  return MakeAttribute(fg & 0x0F, bg & 0x07);
}

}  // namespace

void DirectWrite(TextConsole& console, int x, int y, int fg, int bg, std::string_view text) {
  // Positions are not checked here: (1, 2) gives index 80, while (0, 2) gives 79, the last cell of
  // the row above.
  const std::int64_t start = (std::int64_t{y} - 1) * kColumns + (std::int64_t{x} - 1);
  WriteRun(console, start, text.substr(0, kColumns), Attribute(fg, bg));
}

void WriteAt(TextConsole& console, int x, int y, std::string_view text, int fg, int bg) {
  // Index is thus asked only for cells on the screen; the tail of a long text is clipped in
  // WriteRun.
  if (text.empty() || x < 1 || x > kColumns || y < 1 || y > kRows) return;
  WriteRun(console, ScreenImage::Index(x, y), text.substr(0, 255), Attribute(fg, bg));
}

void WriteCentred(TextConsole& console, int y, std::string_view text, int fg, int bg) {
  // Ten characters start at column 35 and end at 44. The longest text drawn is 79, from column 1;
  // with 80 the column becomes 0 and WriteAt draws nothing.
  WriteAt(console, 40 - static_cast<int>(text.size() / 2), y, text, fg, bg);
}

void SaveScreen(const TextConsole& console, ScreenBuffer& buffer) {
  for (int i = 0; i < kCellCount; ++i) {
    const Cell& cell = console.Image().cells[static_cast<std::size_t>(i)];
    // Glyph and attribute alternate, so cell 81 takes bytes 162 and 163. RestoreScreen relies on
    // the same order. Cursor, window and current attribute are not in the buffer.
    buffer[static_cast<std::size_t>(2 * i)] = cell.glyph;
    buffer[static_cast<std::size_t>(2 * i + 1)] = cell.attribute;
  }
}

void RestoreScreen(TextConsole& console, const ScreenBuffer& buffer) {
  for (int i = 0; i < kCellCount; ++i) {
    console.Image().cells[static_cast<std::size_t>(i)] = {
        buffer[static_cast<std::size_t>(2 * i)], buffer[static_cast<std::size_t>(2 * i + 1)]};
  }
}

TOBLIX_LINE_PATH void HideCursor(TextConsole& console) {
  console.SetCursorShape(CursorShape::kHidden);
}
void ShowNormalCursor(TextConsole& console) {
  console.SetCursorShape(CursorShape::kUnderline);
}
void ShowBlockCursor(TextConsole& console) {
  console.SetCursorShape(CursorShape::kBlock);
}

TOBLIX_LINE_PATH void ShowEditCursor(TextConsole& console, bool insertMode) {
  if (insertMode) {
    ShowNormalCursor(console);
  } else {
    ShowBlockCursor(console);
  }
}

void SetCursorShape(TextConsole& console, int n) {
  switch (n) {
    case 0:
      HideCursor(console);
      break;
    case 1:
      ShowBlockCursor(console);
      break;
    case 2:
      ShowNormalCursor(console);
      break;
    default:
      break;
  }
}

void DetectVideo(TextConsole& console, bool terminalHasColour) {
  console.SetColourDisplay(terminalHasColour);
}

}  // namespace toblix::screen
