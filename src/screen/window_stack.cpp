/*
 * Works on the console's cell image directly, mostly relative to the current window, so drawing
 * here neither wraps, scrolls nor moves the cursor. OpenBox records the window state and the
 * covered cells in a BoxNode, draws the frame and links the node in front of the others; CloseBox
 * undoes this from the newest node. Each node owns the one below it through link. Saving and
 * restoring an area both walk the current window row by row, so the same window must be in force
 * for the two.
 */
#include "screen/window_stack.hpp"

#include <algorithm>
#include <array>

namespace toblix::screen {

namespace {

using FrameSet = std::array<std::uint8_t, 8>;

constexpr std::array<FrameSet, 6> kFrameSets = {{
    {0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20},
    {0xDA, 0xC4, 0xBF, 0xB3, 0xB3, 0xC0, 0xC4, 0xD9},
    {0xC9, 0xCD, 0xBB, 0xBA, 0xBA, 0xC8, 0xCD, 0xBC},
    {0xC4, 0xC4, 0xC4, 0x20, 0x20, 0x20, 0x20, 0x20},
    {0xCD, 0xCD, 0xCD, 0x20, 0x20, 0x20, 0x20, 0x20},
    {0xD5, 0xCD, 0xB8, 0xB3, 0xB3, 0xC0, 0xC4, 0xD9},
}};

const FrameSet& FrameSetFor(int style) {
  // Styles out of range are pulled to the nearest end: -1 picks set 0 and 9 picks set 5.
  return kFrameSets[static_cast<std::size_t>(std::clamp(style, 0, 5))];
}

}  // namespace

WindowState SaveWindowState(const TextConsole& console) {
  return {console.CurrentWindow(), console.CursorX(), console.CursorY(), console.TextAttribute()};
}

void RestoreWindowState(TextConsole& console, const WindowState& state) {
  const Window& w = state.window;
  console.SetWindow(w.left, w.top, w.right, w.bottom);
  // Must follow SetWindow, which resets the cursor and sets the size this position is checked
  // against.
  console.MoveCursor(state.cursorX, state.cursorY);
  console.SetTextAttribute(state.attribute);
}

int WindowAreaSize(const TextConsole& console) {
  const Window& w = console.CurrentWindow();
  return 2 * w.Width() * w.Height();
}

void SaveWindowArea(const TextConsole& console, std::vector<std::uint8_t>& buffer) {
  const Window& w = console.CurrentWindow();
  buffer.resize(static_cast<std::size_t>(WindowAreaSize(console)));
  std::size_t i = 0;
  for (int y = w.top; y <= w.bottom; ++y) {
    for (int x = w.left; x <= w.right; ++x) {
      const Cell& cell = console.Image().At(x, y);
      buffer[i++] = cell.glyph;
      buffer[i++] = cell.attribute;
    }
  }
}

void RestoreWindowArea(TextConsole& console, const std::vector<std::uint8_t>& buffer) {
  const Window& w = console.CurrentWindow();
  std::size_t i = 0;
  for (int y = w.top; y <= w.bottom; ++y) {
    // A buffer shorter than the window ends the copy early, and the cells beyond it keep what they
    // show.
    for (int x = w.left; x <= w.right && i + 1 < buffer.size(); ++x) {
      console.Image().At(x, y) = {buffer[i], buffer[i + 1]};
      i += 2;
    }
  }
}

void PutCells(TextConsole& console, int x, int y, int count, std::uint8_t glyph,
              std::uint8_t attribute) {
  const Window& w = console.CurrentWindow();
  if (count <= 0 || x < 1 || x > w.Width() || y < 1 || y > w.Height()) return;
  // In a window 80 wide, 10 cells from column 78 are cut to 3.
  const int n = std::min(count, w.Width() - x + 1);
  for (int i = 0; i < n; ++i) {
    console.Image().At(w.left + x - 1 + i, w.top + y - 1) = {glyph, attribute};
  }
}

void PutWindowString(TextConsole& console, int x, int y, std::string_view text,
                     std::uint8_t attribute) {
  const Window& w = console.CurrentWindow();
  if (text.empty() || x < 1 || x > w.Width() || y < 1 || y > w.Height()) return;
  const int n = std::min(static_cast<int>(text.size()), w.Width() - x + 1);
  for (int i = 0; i < n; ++i) {
    console.Image().At(w.left + x - 1 + i, w.top + y - 1) = {
        static_cast<std::uint8_t>(text[static_cast<std::size_t>(i)]), attribute};
  }
}

void DrawFrame(TextConsole& console, std::string_view title, int frameStyle, std::uint8_t titleAttr,
               std::uint8_t frameAttr) {
  const FrameSet& set = FrameSetFor(frameStyle);
  const Window w = console.CurrentWindow();
  const int width = w.Width();
  const int height = w.Height();

  PutCells(console, 1, 1, 1, set[0], frameAttr);
  PutCells(console, 2, 1, width - 2, set[1], frameAttr);
  PutCells(console, width, 1, 1, set[2], frameAttr);
  // Leaves room for both corners; in a window of two columns or fewer the title becomes empty.
  title = title.substr(0, static_cast<std::size_t>(std::max(width - 2, 0)));
  const int titleLength = static_cast<int>(title.size());
  // Written over the finished top edge. With width 20 and a title of 5, it starts at column (20 -
  // 5) / 2 + 1 = 8, and an odd spare cell falls on the right.
  PutWindowString(console, (width - titleLength) / 2 + 1, 1, title, titleAttr);
  for (int y = 2; y < height; ++y) {
    PutCells(console, 1, y, 1, set[3], frameAttr);
    PutCells(console, width, y, 1, set[4], frameAttr);
  }
  // In a window one row high the bottom edge would overwrite the top edge and title.
  if (height > 1) {
    PutCells(console, 1, height, 1, set[5], frameAttr);
    PutCells(console, 2, height, width - 2, set[6], frameAttr);
    PutCells(console, width, height, 1, set[7], frameAttr);
  }
  // A frame under three columns or rows has no inside, so SetWindow refuses this and the outer
  // window stays current.
  console.SetWindow(w.left + 1, w.top + 1, w.right - 1, w.bottom - 1);
}

void WindowStack::OpenBox(int x1, int y1, int x2, int y2, std::string_view title,
                          std::uint8_t titleAttr, std::uint8_t frameAttr, int frameStyle) {
  auto node = std::make_unique<BoxNode>();
  // The state is taken before SetWindow changes it, and the area before DrawFrame covers it.
  node->saved = SaveWindowState(console_);
  node->title = title;
  node->titleAttr = titleAttr;
  node->frameAttr = frameAttr;
  console_.SetWindow(x1, y1, x2, y2);
  // Read back rather than built from the arguments: if SetWindow refused them, the box is drawn in
  // the window already in force, and that is the area saved.
  node->outer = console_.CurrentWindow();
  SaveWindowArea(console_, node->area);
  DrawFrame(console_, node->title, frameStyle, titleAttr, frameAttr);
  node->link = std::move(head_);
  head_ = std::move(node);
}

void WindowStack::CloseBox() {
  if (!head_) return;
  const Window& outer = head_->outer;
  // RestoreWindowArea fills the current window, so the outer rectangle has to be selected first;
  // the caller's window comes back only after the cells.
  console_.SetWindow(outer.left, outer.top, outer.right, outer.bottom);
  RestoreWindowArea(console_, head_->area);
  RestoreWindowState(console_, head_->saved);
  // Frees the closed node after its link has been moved out, so the boxes below live on; the
  // reference outer is dead from here.
  head_ = std::move(head_->link);
}

// Only links the node, which must not be null; saving and drawing the screen are left to its
// owner.
void WindowStack::Push(std::unique_ptr<BoxNode> node) {
  node->link = std::move(head_);
  head_ = std::move(node);
}

std::unique_ptr<BoxNode> WindowStack::Pop() {
  if (!head_) return nullptr;
  std::unique_ptr<BoxNode> node = std::move(head_);
  // Emptying link means the caller receives this node alone. The screen is not restored, unlike in
  // CloseBox.
  head_ = std::move(node->link);
  return node;
}

}  // namespace toblix::screen
