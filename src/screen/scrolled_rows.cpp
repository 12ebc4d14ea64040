#include "screen/scrolled_rows.hpp"

#include "base/line_path.hpp"

namespace toblix::screen {
namespace {

bool SameRow(const ScreenImage& a, int rowA, const ScreenImage& b, int rowB) {
  const Cell* x = &a.cells[static_cast<std::size_t>(rowA * kColumns)];
  const Cell* y = &b.cells[static_cast<std::size_t>(rowB * kColumns)];
  return SameCells(x, y, kColumns);
}

}  // namespace

TOBLIX_LINE_PATH std::optional<ScrolledRows> FindScrolledUp(const ScreenImage& was,
                                                            const ScreenImage& now) {
  std::optional<ScrolledRows> best;
  int bestChanged = 1;  // a single moved row is as cheap to write again
  int top = 0;
  int changed = 0;
  for (int y = 0; y < kRows; ++y) {
    // Row y continues the block when it holds what the row below it held.
    if (y + 1 < kRows && SameRow(now, y, was, y + 1)) {
      if (!SameRow(now, y, was, y)) ++changed;
      continue;
    }
    // The block ends above row y; y itself is the row left to draw.
    if (changed > bestChanged) {
      bestChanged = changed;
      best = ScrolledRows{top, y};
    }
    top = y + 1;
    changed = 0;
  }
  return best;
}

}  // namespace toblix::screen
