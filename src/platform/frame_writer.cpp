// FrameWriter: the frame is worked out against shown_, the picture the terminal has, and the
// cursor and attributes it was left with; whatever is not known for certain (after a clear,
// a scroll region, the last column) is set again before it is relied on.
#include "platform/frame_writer.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

#include <curses.h>
#include <term.h>

#include "base/line_path.hpp"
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

const screen::Cell* RowOf(const screen::ScreenImage& image, int row) {
  return &image.cells[static_cast<std::size_t>(row * screen::kColumns)];
}

screen::Cell* RowOf(screen::ScreenImage& image, int row) {
  return &image.cells[static_cast<std::size_t>(row * screen::kColumns)];
}

// A glyph too long for the flat table (none that UTF-8 or the line-drawing set gives) shows
// as a question mark rather than as the start of a character.
FlatGlyph Flatten(const TerminalGlyph& glyph) {
  FlatGlyph flat;
  flat.alternate = glyph.alternate;
  if (glyph.bytes.empty() || glyph.bytes.size() > FlatGlyph::kMaxBytes) {
    flat.bytes[0] = '?';
    return flat;
  }
  std::copy(glyph.bytes.begin(), glyph.bytes.end(), flat.bytes.begin());
  flat.length = static_cast<std::uint8_t>(glyph.bytes.size());
  return flat;
}

}  // namespace

Expansions::Expansions(std::string capability, int firsts, int seconds)
    : capability_(std::move(capability)),
      firsts_(firsts),
      seconds_(seconds),
      entries_(static_cast<std::size_t>(firsts * seconds)) {}

TOBLIX_LINE_PATH std::string_view Expansions::Get(int first, int second) {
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
      out_(4096, '\0') {
  for (int code = 0; code < 256; ++code) {
    glyphs_[static_cast<std::size_t>(code)] = Flatten(glyphs[static_cast<std::size_t>(code)]);
  }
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
                               [](const FlatGlyph& glyph) { return glyph.alternate; });
  for (int code = 0; code < 256; ++code) {
    const FlatGlyph& glyph = glyphs_[static_cast<std::size_t>(code)];
    blank_[static_cast<std::size_t>(code)] =
        glyph.length == 1 && glyph.bytes[0] == ' ' && !glyph.alternate;
  }
  NoteErasable();
}

void FrameWriter::SetSize(int width, int height) {
  columns_ = width;
  rows_ = height;
  fullRegion_ = Expand(controls_.scrollRegion, 0, rows_ - 1);
  NoteErasable();
  Forget();
}

// A clear to the line's end leaves blanks in the terminal's own background, or in the current
// one where the terminal says so; on a terminal wider than the picture it also clears beyond
// it, which must stay in the terminal's own. Reverse video and blinking, which terminals treat
// differently when they clear, are always written out.
void FrameWriter::NoteErasable() {
  erasable_.reset();
  if (controls_.clearToEnd.empty()) return;
  const bool anyBackground =
      controls_.colours == 0 || (controls_.backgroundErases && columns_ == screen::kColumns);
  if (!anyBackground) return;
  for (int attribute = 0; attribute < 256; ++attribute) {
    const CellStyle& style = styles_[static_cast<std::size_t>(attribute)];
    erasable_[static_cast<std::size_t>(attribute)] = !style.reverse && !style.blink;
  }
}

void FrameWriter::Forget() {
  known_ = false;
  alternate_.reset();
  cursorRow_ = cursorColumn_ = -1;
  shape_.reset();
}

TOBLIX_LINE_PATH void FrameWriter::Append(std::string_view bytes) {
  Room(bytes.size());
  std::memcpy(out_.data() + used_, bytes.data(), bytes.size());
  used_ += bytes.size();
}

void FrameWriter::Grow(std::size_t n) {
  out_.resize(std::max(out_.size() * 2, used_ + n));
}

std::string_view FrameWriter::Frame(const screen::ScreenImage& image,
                                    const screen::CursorState& cursor) {
  return Frame(image, cursor, ChangedRows().set());
}

TOBLIX_LINE_PATH std::string_view FrameWriter::Frame(const screen::ScreenImage& image,
                                                     const screen::CursorState& cursor,
                                                     const ChangedRows& rows) {
  used_ = 0;
  // Hidden first, so the cursor is not seen running across the cells being written.
  if (cursor.shape == screen::CursorShape::kHidden && shape_ != cursor.shape) {
    Append(controls_.cursorHidden);
    shape_ = cursor.shape;
  }
  ChangedRows look = rows;
  if (!known_) {
    Clear();
    rowKnown_.fill(false);
    known_ = true;
  } else if (rows.count() >= 2) {  // a scroll worth making moves two changed rows at least
    look &= ~Scroll(image);
  }
  DrawChanges(image, look);
  ShowCursor(cursor);
  return Out();
}

std::string_view FrameWriter::Message(std::string_view text, int row, int column) {
  used_ = 0;
  Clear();
  MoveTo(row, column);
  Append(text);
  Append(controls_.cursorHidden);
  Forget();  // the next frame starts from a cleared screen
  return Out();
}

std::string_view FrameWriter::Leave() {
  used_ = 0;
  Append(controls_.attributesOff);
  if (usesAlternate_) Append(controls_.alternateOff);
  Append(Expand(controls_.moveCursor, rows_ - 1, 0));
  Append(controls_.cursorReset);
  Append(controls_.cursorNormal);
  Forget();
  return Out();
}

void FrameWriter::Clear() {
  // Cleared cells take the current background on many terminals: the plain one, then.
  PenOff();
  Append(controls_.clear);
  cursorRow_ = cursorColumn_ = 0;
}

TOBLIX_LINE_PATH void FrameWriter::PenOff() {
  Append(controls_.attributesOff);
  pen_ = kPlainPen;
  penAttribute_ = -1;
  alternate_.reset();  // on many terminals this also ends the line-drawing set
}

// A block moved up by a row goes up inside a scroll region set around it; only the row it
// leaves at the bottom is then drawn. The rows above it are then what the image has.
TOBLIX_LINE_PATH ChangedRows FrameWriter::Scroll(const screen::ScreenImage& image) {
  if (controls_.scrollRegion.empty() || controls_.scrollForward.empty()) return {};
  if (!std::all_of(rowKnown_.begin(), rowKnown_.end(), [](bool known) { return known; })) return {};
  const std::optional<screen::ScrolledRows> moved = screen::FindScrolledUp(shown_, image);
  if (!moved) return {};
  // The new line takes the current background beyond the picture's columns.
  if (columns_ > screen::kColumns && pen_ != kPlainPen) PenOff();
  Append(regions_.Get(moved->top, moved->bottom));
  cursorRow_ = cursorColumn_ = -1;  // setting a region moves the cursor on some terminals
  MoveTo(moved->bottom, 0);
  Append(controls_.scrollForward);
  Append(fullRegion_);
  cursorRow_ = cursorColumn_ = -1;
  screen::Cell* first = RowOf(shown_, moved->top);
  std::copy(first + screen::kColumns, RowOf(shown_, moved->bottom) + screen::kColumns, first);
  rowKnown_[static_cast<std::size_t>(moved->bottom)] = false;
  ChangedRows same;
  for (int row = moved->top; row < moved->bottom; ++row)
    same.set(static_cast<std::size_t>(row));
  // The terminal's last cell, never written on a terminal that scrolls there, has moved up
  // with the rest: what that row shows at its end is not known.
  if (controls_.lastCellScrolls && moved->bottom == rows_ - 1 && columns_ == screen::kColumns)
    rowKnown_[static_cast<std::size_t>(moved->bottom - 1)] = false;
  return same;
}

// A known row that is not in rows is what the terminal shows: the last frame drew every row
// it had not, and the caller says the image has not changed there since.
TOBLIX_LINE_PATH void FrameWriter::DrawChanges(const screen::ScreenImage& image,
                                               const ChangedRows& rows) {
  for (int row = 0; row < screen::kRows; ++row) {
    const bool known = rowKnown_[static_cast<std::size_t>(row)];
    if (known && !rows[static_cast<std::size_t>(row)]) continue;
    if (known && screen::SameCells(RowOf(shown_, row), RowOf(image, row), screen::kColumns))
      continue;
    DrawRow(image, row);
    std::copy_n(RowOf(image, row), screen::kColumns, RowOf(shown_, row));
    rowKnown_[static_cast<std::size_t>(row)] = true;
  }
}

// The cells of the row that differ from shown_ (all of them where the row is not known),
// unchanged ones between them written again where that is shorter than a move; a changed run
// of blanks at the row's end is one clear to the line's end.
TOBLIX_LINE_PATH void FrameWriter::DrawRow(const screen::ScreenImage& image, int row) {
  const screen::Cell* now = RowOf(image, row);
  const int tail = ErasableTail(now);
  if (!rowKnown_[static_cast<std::size_t>(row)]) {
    DrawRun(now, row, 0, tail);
    if (tail < screen::kColumns) EraseTail(now, row, tail);
    return;
  }
  const screen::Cell* was = RowOf(shown_, row);
  int column = 0;
  while (column < tail) {
    if (now[column] == was[column]) {
      ++column;
      continue;
    }
    int end = column + 1;
    for (int next = end; next < tail && next - end <= kBridgedCells; ++next) {
      if (now[next] != was[next]) end = next + 1;
    }
    DrawRun(now, row, column, end);
    column = end;
  }
  if (tail < screen::kColumns &&
      !screen::SameCells(now + tail, was + tail, screen::kColumns - tail))
    EraseTail(now, row, tail);
}

// Where the row's closing run of blanks in one attribute starts, when one clear to the line's
// end gives them and is shorter; kColumns otherwise.
TOBLIX_LINE_PATH int FrameWriter::ErasableTail(const screen::Cell* cells) const {
  const std::uint8_t attribute = cells[screen::kColumns - 1].attribute;
  if (!erasable_[attribute]) return screen::kColumns;
  int from = screen::kColumns;
  while (from > 0 && cells[from - 1].attribute == attribute && blank_[cells[from - 1].glyph])
    --from;
  const int blanks = screen::kColumns - from;
  return blanks > static_cast<int>(controls_.clearToEnd.size()) ? from : screen::kColumns;
}

TOBLIX_LINE_PATH void FrameWriter::EraseTail(const screen::Cell* cells, int row, int from) {
  MoveTo(row, from);
  if (cells[from].attribute != penAttribute_) UsePen(cells[from].attribute);
  Append(controls_.clearToEnd);
}

TOBLIX_LINE_PATH void FrameWriter::DrawRun(const screen::Cell* cells, int row, int from, int to) {
  MoveTo(row, from);
  // On a terminal that scrolls when its last cell is written, that one cell stays as it is.
  const bool lastCell = controls_.lastCellScrolls && row == rows_ - 1 && to == columns_;
  const int end = lastCell ? to - 1 : to;
  for (int column = from; column < end; ++column) {
    const screen::Cell cell = cells[column];
    if (cell.attribute != penAttribute_) UsePen(cell.attribute);
    const FlatGlyph& glyph = glyphs_[cell.glyph];
    if (usesAlternate_ && alternate_ != glyph.alternate) UseAlternate(glyph.alternate);
    Room(FlatGlyph::kMaxBytes);
    std::memcpy(out_.data() + used_, glyph.bytes.data(), FlatGlyph::kMaxBytes);
    used_ += glyph.length;
  }
  cursorColumn_ = end;
  // At the right margin terminals differ on where the cursor is: it is moved before the next.
  if (lastCell || cursorColumn_ >= columns_) cursorRow_ = cursorColumn_ = -1;
}

TOBLIX_LINE_PATH void FrameWriter::UsePen(std::uint8_t attribute) {
  const CellStyle& style = styles_[attribute];
  penAttribute_ = attribute;
  if (pen_ == style) return;
  if ((pen_.bold && !style.bold) || (pen_.reverse && !style.reverse) ||
      (pen_.blink && !style.blink)) {
    PenOff();
    penAttribute_ = attribute;
  }
  if (style.bold && !pen_.bold) Append(controls_.bold);
  if (style.reverse && !pen_.reverse) Append(controls_.reverse);
  if (style.blink && !pen_.blink) Append(controls_.blink);
  if (controls_.colours > 0) {
    if (pen_.foreground != style.foreground)
      Append(foregrounds_[static_cast<std::size_t>(style.foreground & 15)]);
    if (pen_.background != style.background)
      Append(backgrounds_[static_cast<std::size_t>(style.background & 15)]);
  }
  pen_ = style;
}

TOBLIX_LINE_PATH void FrameWriter::UseAlternate(bool on) {
  if (!usesAlternate_ || alternate_ == on) return;
  Append(on ? controls_.alternateOn : controls_.alternateOff);
  alternate_ = on;
}

TOBLIX_LINE_PATH void FrameWriter::MoveTo(int row, int column) {
  if (cursorRow_ == row && cursorColumn_ == column) return;
  Append(moves_.Get(row, column));
  cursorRow_ = row;
  cursorColumn_ = column;
}

TOBLIX_LINE_PATH void FrameWriter::ShowCursor(const screen::CursorState& cursor) {
  if (cursor.shape == screen::CursorShape::kHidden) return;
  MoveTo(std::clamp(cursor.y, 1, screen::kRows) - 1, std::clamp(cursor.x, 1, screen::kColumns) - 1);
  if (shape_ == cursor.shape) return;
  Append(cursor.shape == screen::CursorShape::kBlock ? controls_.cursorBlock
                                                     : controls_.cursorUnderline);
  shape_ = cursor.shape;
}

}  // namespace toblix::platform
