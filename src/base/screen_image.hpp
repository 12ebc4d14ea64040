// The 80 x 25 text screen as a plain value: a cell is a code page 437 glyph and a
// TextAttribute (foreground bits 0-3, background bits 4-6, blink bit 7). Positions are
// 1-based (column, row); cell (x, y) is index (y - 1) * 80 + (x - 1).
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace toblix::screen {

inline constexpr int kColumns = 80;
inline constexpr int kRows = 25;
inline constexpr int kCellCount = kColumns * kRows;
inline constexpr int kScreenBytes = kCellCount * 2;  // the SaveScreen buffer size

struct Cell {
  std::uint8_t glyph = ' ';
  std::uint8_t attribute = 0x07;
  bool operator==(const Cell&) const = default;
};

// Cells compared as bytes: a cell has no padding, so equal bytes are equal cells, and a row
// or a screen is then one memcmp rather than a loop over its cells.
static_assert(std::has_unique_object_representations_v<Cell>);
inline bool SameCells(const Cell* a, const Cell* b, int count) {
  return std::memcmp(a, b, static_cast<std::size_t>(count) * sizeof(Cell)) == 0;
}

enum class CursorShape : std::uint8_t { kHidden, kUnderline, kBlock };

// Where the terminal should show the cursor: screen position and shape.
struct CursorState {
  int x = 1;
  int y = 1;
  CursorShape shape = CursorShape::kUnderline;
  bool operator==(const CursorState&) const = default;
};

struct ScreenImage {
  std::array<Cell, kCellCount> cells{};

  static constexpr int Index(int x, int y) { return (y - 1) * kColumns + (x - 1); }
  Cell& At(int x, int y) { return cells[Index(x, y)]; }
  const Cell& At(int x, int y) const { return cells[Index(x, y)]; }
  bool operator==(const ScreenImage& other) const {
    return SameCells(cells.data(), other.cells.data(), kCellCount);
  }
};

}  // namespace toblix::screen
