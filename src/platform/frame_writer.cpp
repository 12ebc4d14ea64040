// FrameWriter: the frame is worked out against shown_, the picture the terminal has, and the
// cursor and attributes it was left with; whatever is not known for certain (after a clear,
// a scroll region, the last column) is set again before it is relied on.
#include "platform/frame_writer.hpp"

#include <algorithm>
#include <utility>

#include <curses.h>
#include <term.h>

#include "screen/scrolled_rows.hpp"

namespace toblix::platform {
namespace {

// Unchanged cells between two changed ones are written again when that is shorter than a
// cursor move (at least five bytes).
constexpr int kBridgedCells = 3;
constexpr CellStyle kPlainPen{-1, -1, false, false, false};

std::string Expand(const std::string& capability, int a, int b = 0) {
  if (capability.empty()) return {};
  const char* text = tiparm(capability.c_str(), a, b);
  return text != nullptr ? text : "";
}

const screen::Cell& CellAt(const screen::ScreenImage& image, int row, int column) {
  return image.cells[static_cast<std::size_t>(row * screen::kColumns + column)];
}

}  // namespace

Expansions::Expansions(std::string capability, int firsts, int seconds)
    : capability_(std::move(capability)),
      firsts_(firsts),
      seconds_(seconds),
      entries_(static_cast<std::size_t>(firsts * seconds)) {}

std::string_view Expansions::Get(int first, int second) {
  if (first < 0 || first >= firsts_ || second < 0 || second >= seconds_) {
    unkept_ = Expand(capability_, first, second);
    return unkept_;
  }
  Entry& entry = entries_[static_cast<std::size_t>(first * seconds_ + second)];
  if (entry.length == 0) {
    unkept_ = Expand(capability_, first, second);
    if (unkept_.empty() || unkept_.size() > entry.text.size()) {
      entry.length = kUnkept;
      return unkept_;
    }
    std::copy(unkept_.begin(), unkept_.end(), entry.text.begin());
    entry.length = static_cast<std::uint8_t>(unkept_.size());
  } else if (entry.length == kUnkept) {
    unkept_ = Expand(capability_, first, second);
    return unkept_;
  }
  return {entry.text.data(), entry.length};
}

FrameWriter::FrameWriter(TerminalControls controls, const std::array<TerminalGlyph, 256>& glyphs)
    : controls_(std::move(controls)),
      moves_(controls_.moveCursor, screen::kRows, screen::kColumns),
      regions_(controls_.scrollRegion, screen::kRows, screen::kRows),
      glyphs_(glyphs) {
  for (int attribute = 0; attribute < 256; ++attribute) {
    styles_[static_cast<std::size_t>(attribute)] =
        StyleOf(static_cast<std::uint8_t>(attribute), controls_.colours);
  }
  if (controls_.colours > 0) {
    for (int colour = 0; colour < 16 && colour < controls_.colours; ++colour) {
      foregrounds_[static_cast<std::size_t>(colour)] = Expand(controls_.foreground, colour);
      backgrounds_[static_cast<std::size_t>(colour)] = Expand(controls_.background, colour);
    }
  }
  fullRegion_ = Expand(controls_.scrollRegion, 0, rows_ - 1);
  usesAlternate_ = std::any_of(glyphs_.begin(), glyphs_.end(),
                               [](const TerminalGlyph& glyph) { return glyph.alternate; });
}

void FrameWriter::SetSize(int width, int height) {
  columns_ = width;
  rows_ = height;
  fullRegion_ = Expand(controls_.scrollRegion, 0, rows_ - 1);
  Forget();
}

void FrameWriter::Forget() {
  known_ = false;
  alternate_.reset();
  cursorRow_ = cursorColumn_ = -1;
  shape_.reset();
}

const std::string& FrameWriter::Frame(const screen::ScreenImage& image,
                                      const screen::CursorState& cursor) {
  return Frame(image, cursor, ChangedRows().set());
}

const std::string& FrameWriter::Frame(const screen::ScreenImage& image,
                                      const screen::CursorState& cursor, const ChangedRows& rows) {
  out_.clear();
  // Hidden first, so the cursor is not seen running across the cells being written.
  if (cursor.shape == screen::CursorShape::kHidden && shape_ != cursor.shape) {
    out_ += controls_.cursorHidden;
    shape_ = cursor.shape;
  }
  bool scrolled = false;
  if (!known_) {
    Clear();
    rowKnown_.fill(false);
    known_ = true;
  } else if (rows.count() >= 2) {  // a scroll worth making moves two changed rows at least
    scrolled = Scroll(image);
  }
  DrawChanges(image, scrolled ? ChangedRows().set() : rows);
  ShowCursor(cursor);
  return out_;
}

const std::string& FrameWriter::Message(std::string_view text, int row, int column) {
  out_.clear();
  Clear();
  MoveTo(row, column);
  out_ += text;
  out_ += controls_.cursorHidden;
  Forget();  // the next frame starts from a cleared screen
  return out_;
}

const std::string& FrameWriter::Leave() {
  out_.clear();
  out_ += controls_.attributesOff;
  if (usesAlternate_) out_ += controls_.alternateOff;
  out_ += Expand(controls_.moveCursor, rows_ - 1, 0);
  out_ += controls_.cursorReset;
  out_ += controls_.cursorNormal;
  Forget();
  return out_;
}

void FrameWriter::Clear() {
  // Cleared cells take the current background on many terminals: the plain one, then.
  out_ += controls_.attributesOff;
  out_ += controls_.clear;
  pen_ = kPlainPen;
  alternate_.reset();
  cursorRow_ = cursorColumn_ = 0;
}

// A block moved up by a row goes up inside a scroll region set around it; only the row it
// leaves at the bottom is then drawn.
bool FrameWriter::Scroll(const screen::ScreenImage& image) {
  if (controls_.scrollRegion.empty() || controls_.scrollForward.empty()) return false;
  if (!std::all_of(rowKnown_.begin(), rowKnown_.end(), [](bool known) { return known; }))
    return false;
  const std::optional<screen::ScrolledRows> moved = screen::FindScrolledUp(shown_, image);
  if (!moved) return false;
  // The new line takes the current background beyond the picture's columns.
  if (columns_ > screen::kColumns && pen_ != kPlainPen) {
    out_ += controls_.attributesOff;
    pen_ = kPlainPen;
    alternate_.reset();
  }
  out_ += regions_.Get(moved->top, moved->bottom);
  cursorRow_ = cursorColumn_ = -1;  // setting a region moves the cursor on some terminals
  MoveTo(moved->bottom, 0);
  out_ += controls_.scrollForward;
  out_ += fullRegion_;
  cursorRow_ = cursorColumn_ = -1;
  const auto first = shown_.cells.begin() + moved->top * screen::kColumns;
  std::copy(first + screen::kColumns, shown_.cells.begin() + (moved->bottom + 1) * screen::kColumns,
            first);
  rowKnown_[static_cast<std::size_t>(moved->bottom)] = false;
  // The terminal's last cell, never written on a terminal that scrolls there, has moved up
  // with the rest: what that row shows at its end is not known.
  if (controls_.lastCellScrolls && moved->bottom == rows_ - 1 && columns_ == screen::kColumns)
    rowKnown_[static_cast<std::size_t>(moved->bottom - 1)] = false;
  return true;
}

// A known row that did not change since the last frame is what the terminal shows: the last
// frame drew every row it had not.
void FrameWriter::DrawChanges(const screen::ScreenImage& image, const ChangedRows& rows) {
  for (int row = 0; row < screen::kRows; ++row) {
    const bool known = rowKnown_[static_cast<std::size_t>(row)];
    if (known && !rows[static_cast<std::size_t>(row)]) continue;
    if (known &&
        screen::SameCells(&CellAt(shown_, row, 0), &CellAt(image, row, 0), screen::kColumns)) {
      continue;
    }
    auto same = [&](int column) {
      return known && CellAt(shown_, row, column) == CellAt(image, row, column);
    };
    int column = 0;
    while (column < screen::kColumns) {
      if (same(column)) {
        ++column;
        continue;
      }
      int end = column + 1;
      for (int next = end; next < screen::kColumns && next - end <= kBridgedCells; ++next) {
        if (!same(next)) end = next + 1;
      }
      DrawRun(image, row, column, end);
      column = end;
    }
    rowKnown_[static_cast<std::size_t>(row)] = true;
  }
  shown_ = image;
}

void FrameWriter::DrawRun(const screen::ScreenImage& image, int row, int from, int to) {
  MoveTo(row, from);
  for (int column = from; column < to; ++column)
    Put(row, column, CellAt(image, row, column));
}

void FrameWriter::Put(int row, int column, const screen::Cell& cell) {
  // On a terminal that scrolls when its last cell is written, that one cell stays as it is.
  if (controls_.lastCellScrolls && row == rows_ - 1 && column == columns_ - 1) {
    cursorRow_ = cursorColumn_ = -1;
    return;
  }
  if (cursorRow_ != row || cursorColumn_ != column) MoveTo(row, column);
  const TerminalGlyph& glyph = glyphs_[cell.glyph];
  UsePen(styles_[cell.attribute]);
  UseAlternate(glyph.alternate);
  out_ += glyph.bytes;
  ++cursorColumn_;
  // At the right margin terminals differ on where the cursor is: it is moved before the next.
  if (cursorColumn_ >= columns_) cursorRow_ = cursorColumn_ = -1;
}

void FrameWriter::UsePen(const CellStyle& style) {
  if (pen_ == style) return;
  if ((pen_.bold && !style.bold) || (pen_.reverse && !style.reverse) ||
      (pen_.blink && !style.blink)) {
    out_ += controls_.attributesOff;
    pen_ = kPlainPen;
    alternate_.reset();  // on many terminals this also ends the line-drawing set
  }
  if (style.bold && !pen_.bold) out_ += controls_.bold;
  if (style.reverse && !pen_.reverse) out_ += controls_.reverse;
  if (style.blink && !pen_.blink) out_ += controls_.blink;
  if (controls_.colours > 0) {
    if (pen_.foreground != style.foreground)
      out_ += foregrounds_[static_cast<std::size_t>(style.foreground & 15)];
    if (pen_.background != style.background)
      out_ += backgrounds_[static_cast<std::size_t>(style.background & 15)];
  }
  pen_ = style;
}

void FrameWriter::UseAlternate(bool on) {
  if (!usesAlternate_ || alternate_ == on) return;
  out_ += on ? controls_.alternateOn : controls_.alternateOff;
  alternate_ = on;
}

void FrameWriter::MoveTo(int row, int column) {
  if (cursorRow_ == row && cursorColumn_ == column) return;
  out_ += moves_.Get(row, column);
  cursorRow_ = row;
  cursorColumn_ = column;
}

void FrameWriter::ShowCursor(const screen::CursorState& cursor) {
  if (cursor.shape == screen::CursorShape::kHidden) return;
  MoveTo(std::clamp(cursor.y, 1, screen::kRows) - 1, std::clamp(cursor.x, 1, screen::kColumns) - 1);
  if (shape_ == cursor.shape) return;
  out_ += cursor.shape == screen::CursorShape::kBlock ? controls_.cursorBlock
                                                      : controls_.cursorUnderline;
  shape_ = cursor.shape;
}

}  // namespace toblix::platform
