// Pop-up boxes: each OpenBox saves the cells it covers and the window state in force, draws
// a frame with a centred title and makes the inside the current window; CloseBox puts all of
// it back. Boxes nest and close in reverse order. Coordinates are 1-based screen positions,
// corners inclusive; the area buffer holds two bytes a cell (glyph, attribute), row by row.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "base/len_string.hpp"
#include "screen/text_console.hpp"

namespace toblix::screen {

struct WindowState {
  Window window;
  int cursorX = 1;
  int cursorY = 1;
  std::uint8_t attribute = 0x07;
};

WindowState SaveWindowState(const TextConsole& console);
void RestoreWindowState(TextConsole& console, const WindowState& state);

int WindowAreaSize(const TextConsole& console);
void SaveWindowArea(const TextConsole& console, std::vector<std::uint8_t>& buffer);
void RestoreWindowArea(TextConsole& console, const std::vector<std::uint8_t>& buffer);

// Frame sets in the order top-left, top, top-right, left, right, bottom-left, bottom,
// bottom-right. A style above 4 selects set 5.
enum FrameStyle : int {
  kFrameBlank = 0,
  kFrameSingle = 1,
  kFrameDouble = 2,
  kFrameTopSingle = 3,
  kFrameTopDouble = 4,
  kFrameDoubleTop = 5,
};

void DrawFrame(TextConsole& console, std::string_view title, int frameStyle, std::uint8_t titleAttr,
               std::uint8_t frameAttr);

// Window-relative writes straight into the cells, cut at the window's right edge.
void PutCells(TextConsole& console, int x, int y, int count, std::uint8_t glyph,
              std::uint8_t attribute);
void PutWindowString(TextConsole& console, int x, int y, std::string_view text,
                     std::uint8_t attribute);

struct BoxNode {
  std::unique_ptr<BoxNode> link;
  WindowState saved;
  // The rectangle area was taken from, frame included. CloseBox puts the cells back there even
  // when the window has since moved, so they can never land on the wrong cells.
  Window outer;
  LenString<63> title;
  std::uint8_t titleAttr = 0;
  std::uint8_t frameAttr = 0;
  std::vector<std::uint8_t> area;
};

class WindowStack {
 public:
  explicit WindowStack(TextConsole& console) : console_(console) {}

  void OpenBox(int x1, int y1, int x2, int y2, std::string_view title, std::uint8_t titleAttr,
               std::uint8_t frameAttr, int frameStyle);
  void CloseBox();

  // For entries built by other parts (the type-ahead window): pushed and popped by their owner.
  void Push(std::unique_ptr<BoxNode> node);
  std::unique_ptr<BoxNode> Pop();

  bool Empty() const { return head_ == nullptr; }
  void Clear() { head_.reset(); }
  const BoxNode* Top() const { return head_.get(); }

 private:
  TextConsole& console_;
  std::unique_ptr<BoxNode> head_;
};

}  // namespace toblix::screen
