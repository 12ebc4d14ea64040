// FrameWriter against a model terminal: the frames it makes are played on a small emulator of
// the sequences given in the controls (cursor moves, a scroll region and its scroll, attributes,
// colours, the line-drawing set), and after every frame the model must show exactly the cell
// image, cursor included. Rows and columns of the model are 0-based, as the writer counts them.
#include "platform/frame_writer.hpp"

#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace toblix::platform {
namespace {

using screen::Cell;
using screen::CursorShape;
using screen::CursorState;
using screen::ScreenImage;

// The model's vocabulary: an ANSI terminal, the colours as 256-colour numbers.
constexpr const char* kMoveCursor = "\x1b[%i%p1%d;%p2%dH";
constexpr const char* kScrollRegion = "\x1b[%i%p1%d;%p2%dr";
constexpr const char* kClear = "\x1b[H\x1b[2J";
constexpr const char* kClearToEnd = "\x1b[K";
constexpr const char* kAttributesOff = "\x1b[0m";
constexpr const char* kBold = "\x1b[1m";
constexpr const char* kBlink = "\x1b[5m";
constexpr const char* kReverse = "\x1b[7m";
constexpr const char* kForeground = "\x1b[38;5;%p1%dm";
constexpr const char* kBackground = "\x1b[48;5;%p1%dm";
constexpr const char* kAlternateOn = "\x0e";
constexpr const char* kAlternateOff = "\x0f";
// Scrolls only with the cursor on the bottom row of the scroll region; on another row it just
// moves the cursor down.
constexpr const char* kScrollForward = "\n";
constexpr const char* kCursorHidden = "\x1b[?25l";
constexpr const char* kCursorNormal = "\x1b[?25h";
constexpr const char* kCursorUnderline = "\x1b[?25h\x1b[3 q";
constexpr const char* kCursorBlock = "\x1b[?25h\x1b[1 q";
constexpr std::uint8_t kLineDrawn = 0xC4;  // ─, from the line-drawing set

TerminalControls Controls(int colours, bool lastCellScrolls, bool backgroundErases) {
  TerminalControls controls;
  controls.clear = kClear;
  controls.clearToEnd = kClearToEnd;
  controls.attributesOff = kAttributesOff;
  controls.bold = kBold;
  controls.reverse = kReverse;
  controls.blink = kBlink;
  controls.alternateOn = kAlternateOn;
  controls.alternateOff = kAlternateOff;
  controls.scrollForward = kScrollForward;
  controls.moveCursor = kMoveCursor;
  controls.scrollRegion = kScrollRegion;
  controls.foreground = kForeground;
  controls.background = kBackground;
  controls.cursorHidden = kCursorHidden;
  controls.cursorUnderline = kCursorUnderline;
  controls.cursorBlock = kCursorBlock;
  controls.cursorNormal = kCursorNormal;
  controls.colours = colours;
  controls.lastCellScrolls = lastCellScrolls;
  controls.backgroundErases = backgroundErases;
  return controls;
}

// Each code page 437 code as bytes of its own: ASCII as itself, the rest as two-byte UTF-8.
std::array<TerminalGlyph, 256> Glyphs() {
  std::array<TerminalGlyph, 256> glyphs;
  for (int code = 0; code < 256; ++code) {
    TerminalGlyph& glyph = glyphs[static_cast<std::size_t>(code)];
    if (code >= 0x20 && code < 0x7F) {
      glyph.bytes = std::string(1, static_cast<char>(code));
    } else {
      // Adding 0x100 keeps the codes apart and clear of control bytes: 0x82 becomes 0x182, sent as
      // 0xC6 0x82. Code 0x1B thus cannot be taken for the start of an escape sequence.
      const int point = 0x100 + code;
      glyph.bytes = {static_cast<char>(0xC0 | (point >> 6)),
                     static_cast<char>(0x80 | (point & 63))};
    }
  }
  // The bytes equal those of the letter q, so only the alternate flag tells the line from the
  // letter. A frame that forgets to switch the set on or off therefore shows up as a wrong cell.
  glyphs[kLineDrawn] = {"q", true};
  return glyphs;
}

// One position of the model's screen. A colour of -1 is the terminal's default, which differs from
// any colour number the writer can select, so a cell that was erased but not drawn can be told
// from a drawn blank.
struct ModelCell {
  std::string bytes = " ";
  bool alternate = false;
  CellStyle style{-1, -1, false, false, false};
  bool operator==(const ModelCell&) const = default;
};

// GoogleTest finds this by argument type and uses it when a comparison fails, in place of a dump
// of raw bytes.
void PrintTo(const ModelCell& cell, std::ostream* out) {
  *out << testing::PrintToString(cell.bytes) << (cell.alternate ? " line-drawing" : "")
       << " colours " << cell.style.foreground << "/" << cell.style.background
       << (cell.style.bold ? " bold" : "") << (cell.style.reverse ? " reverse" : "")
       << (cell.style.blink ? " blink" : "");
}

// What the eye sees of a cell: of a plain blank, only its background.
ModelCell Seen(ModelCell cell) {
  if (cell.bytes == " " && !cell.alternate && !cell.style.reverse) {
    cell.style.foreground = -1;
    cell.style.bold = cell.style.blink = false;
  }
  return cell;
}

// Plays the sequences above; anything else fails the test.
class ModelTerminal {
 public:
  ModelTerminal(int columns, int rows, bool backgroundErases)
      : columns_(columns),
        rows_(rows),
        backgroundErases_(backgroundErases),
        cells_(static_cast<std::size_t>(columns * rows)) {
    bottom_ = rows - 1;
  }

  void Play(const std::string& bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
      const unsigned char c = static_cast<unsigned char>(bytes[i]);
      if (c == 0x1b) {
        i = Escape(bytes, i);
      } else if (c == '\n') {
        LineFeed();
        ++i;
      } else if (c == 0x0e || c == 0x0f) {
        alternate_ = c == 0x0e;
        ++i;
      } else {
        // Two lengths are enough, because Glyphs() makes nothing longer than two bytes.
        const std::size_t length = c < 0x80 ? 1 : 2;
        Print(bytes.substr(i, length));
        i += length;
      }
    }
  }

  const ModelCell& At(int row, int column) const {
    return cells_[static_cast<std::size_t>(row * columns_ + column)];
  }
  int Row() const { return row_; }
  int Column() const { return column_; }
  bool CursorShown() const { return cursorShown_; }

 private:
  std::size_t Escape(const std::string& bytes, std::size_t i) {
    // ESC [ ? digits ; digits, ending in a letter (or a space and a letter).
    std::size_t end = i + 2;
    while (end < bytes.size() && !std::isalpha(static_cast<unsigned char>(bytes[end])))
      ++end;
    EXPECT_LT(end, bytes.size()) << "cut-off sequence";
    if (end >= bytes.size()) return bytes.size();
    std::string body = bytes.substr(i + 2, end - i - 2);
    const char final = bytes[end];
    if (final == 'q') return end + 1;  // the cursor's shape
    if (!body.empty() && body[0] == '?') {
      EXPECT_EQ(body, "?25");
      cursorShown_ = final == 'h';
      return end + 1;
    }
    std::vector<int> numbers;
    std::size_t start = 0;
    while (start <= body.size()) {
      const std::size_t semicolon = std::min(body.find(';', start), body.size());
      numbers.push_back(semicolon > start ? std::stoi(body.substr(start, semicolon - start)) : 0);
      start = semicolon + 1;
    }
    switch (final) {
      case 'H':
        row_ = std::max(numbers[0], 1) - 1;
        column_ = numbers.size() > 1 ? std::max(numbers[1], 1) - 1 : 0;
        pendingWrap_ = false;
        break;
      case 'J':
        for (ModelCell& cell : cells_)
          cell = Cleared();
        break;
      case 'K':
        for (int column = column_; column < columns_; ++column)
          cells_[static_cast<std::size_t>(row_ * columns_ + column)] = Cleared();
        break;
      case 'r':
        top_ = numbers[0] - 1;
        bottom_ = numbers[1] - 1;
        row_ = column_ = 0;
        pendingWrap_ = false;
        break;
      case 'm':
        Attributes(numbers);
        break;
      default:
        ADD_FAILURE() << "unknown sequence ending in " << final;
    }
    return end + 1;
  }

  void Attributes(const std::vector<int>& numbers) {
    for (std::size_t k = 0; k < numbers.size(); ++k) {
      switch (numbers[k]) {
        case 0:
          pen_ = CellStyle{-1, -1, false, false, false};
          // Switching attributes off also leaves the line-drawing set, so the writer has to select
          // it again before the next line glyph.
          alternate_ = false;
          break;
        case 1:
          pen_.bold = true;
          break;
        case 5:
          pen_.blink = true;
          break;
        case 7:
          pen_.reverse = true;
          break;
        case 38:
          // The colour number is two places on, as in 38;5;11; the skip keeps the 5 from being
          // read as blink. at() throws if the sequence is cut short.
          pen_.foreground = numbers.at(k + 2);
          k += 2;
          break;
        case 48:
          pen_.background = numbers.at(k + 2);
          k += 2;
          break;
        default:
          ADD_FAILURE() << "unknown attribute " << numbers[k];
      }
    }
  }

  void Print(const std::string& glyph) {
    // A glyph in the last column leaves the cursor there, and the wrap waits for the next glyph.
    // Without this delay, filling the bottom right cell would scroll the picture at once.
    if (pendingWrap_) {
      column_ = 0;
      LineFeed();
      pendingWrap_ = false;
    }
    cells_[static_cast<std::size_t>(row_ * columns_ + column_)] = {glyph, alternate_, pen_};
    if (column_ == columns_ - 1) {
      pendingWrap_ = true;
    } else {
      ++column_;
    }
  }

  void LineFeed() {
    if (row_ != bottom_) {
      row_ = std::min(row_ + 1, rows_ - 1);
      return;
    }
    for (int row = top_; row < bottom_; ++row) {
      for (int column = 0; column < columns_; ++column)
        cells_[static_cast<std::size_t>(row * columns_ + column)] =
            cells_[static_cast<std::size_t>((row + 1) * columns_ + column)];
    }
    for (int column = 0; column < columns_; ++column)
      cells_[static_cast<std::size_t>(bottom_ * columns_ + column)] = Cleared();
  }

  // A cell cleared: a blank in the current background or in the terminal's own.
  ModelCell Cleared() const {
    return {" ", false, {-1, backgroundErases_ ? pen_.background : -1, false, false, false}};
  }

  int columns_, rows_;
  bool backgroundErases_;
  std::vector<ModelCell> cells_;
  int row_ = 0, column_ = 0;
  // Set after a glyph in the last column; a cursor move or a new scroll region clears it, so the
  // wrap then does not happen.
  bool pendingWrap_ = false;
  // First and last row of the scroll region, both inclusive and 0-based.
  int top_ = 0, bottom_ = 0;
  CellStyle pen_{-1, -1, false, false, false};
  bool alternate_ = false;
  bool cursorShown_ = true;
};

struct Setup {
  const char* name;
  int columns, rows;
  int colours;
  bool lastCellScrolls;
  bool backgroundErases;
};

void PrintTo(const Setup& setup, std::ostream* out) {
  *out << setup.name;
}

class FrameWriterTest : public ::testing::TestWithParam<Setup> {
 protected:
  FrameWriterTest()
      : writer_(
            Controls(GetParam().colours, GetParam().lastCellScrolls, GetParam().backgroundErases),
            Glyphs()),
        model_(GetParam().columns, GetParam().rows, GetParam().backgroundErases) {
    writer_.SetSize(GetParam().columns, GetParam().rows);
  }

  // Plays the frame and checks the model shows image and cursor; returns the frame's size.
  // rows: those the caller says changed since the last frame, or none said.
  std::size_t Show(const ScreenImage& image, const CursorState& cursor,
                   std::optional<ChangedRows> rows = std::nullopt) {
    const std::string frame{rows ? writer_.Frame(image, cursor, *rows)
                                 : writer_.Frame(image, cursor)};
    model_.Play(frame);
    const std::array<TerminalGlyph, 256> glyphs = Glyphs();
    for (int row = 0; row < screen::kRows; ++row) {
      for (int column = 0; column < screen::kColumns; ++column) {
        if (GetParam().lastCellScrolls && row == GetParam().rows - 1 &&
            column == GetParam().columns - 1) {
          continue;  // never written there
        }
        const Cell cell = image.cells[static_cast<std::size_t>(row * screen::kColumns + column)];
        const ModelCell& shown = model_.At(row, column);
        const TerminalGlyph& glyph = glyphs[cell.glyph];
        CellStyle style = StyleOf(cell.attribute, GetParam().colours);
        if (GetParam().colours == 0) style.foreground = style.background = -1;
        EXPECT_EQ(Seen(shown), Seen(ModelCell{glyph.bytes, glyph.alternate, style}))
            << "row " << row << " column " << column;
      }
    }
    EXPECT_EQ(model_.CursorShown(), cursor.shape != CursorShape::kHidden);
    if (cursor.shape != CursorShape::kHidden) {
      EXPECT_EQ(model_.Row(), cursor.y - 1);
      EXPECT_EQ(model_.Column(), cursor.x - 1);
    }
    return frame.size();
  }

  FrameWriter writer_;
  ModelTerminal model_;
};

ScreenImage Filled(std::mt19937& random) {
  ScreenImage image;
  // The casts keep the low byte of each number, so any glyph code and any attribute can turn up,
  // codes below 0x20 included.
  for (Cell& cell : image.cells)
    cell = {static_cast<std::uint8_t>(random()), static_cast<std::uint8_t>(random())};
  return image;
}

// Rows top..bottom (0-based) move up by one and the bottom one gets new text, as a received
// line does at the foot of a full window.
void ScrollIn(ScreenImage& image, int top, int bottom, std::mt19937& random) {
  // Copies downwards for the same reason as the model's LineFeed: row + 1 must still hold its old
  // content when it is read.
  for (int row = top; row < bottom; ++row) {
    for (int column = 0; column < screen::kColumns; ++column)
      image.cells[static_cast<std::size_t>(row * screen::kColumns + column)] =
          image.cells[static_cast<std::size_t>((row + 1) * screen::kColumns + column)];
  }
  for (int column = 0; column < screen::kColumns; ++column) {
    image.cells[static_cast<std::size_t>(bottom * screen::kColumns + column)] = {
        static_cast<std::uint8_t>('A' + random() % 26), 0x1E};
  }
}

// With the changed rows told (as the terminal tells them) every other step, and without.
TEST_P(FrameWriterTest, EveryFrameBringsTheTerminalToTheImage) {
  std::mt19937 random(7);
  ScreenImage image = Filled(random);
  Show(image, {1, 1, CursorShape::kUnderline});
  for (int step = 0; step < 300; ++step) {
    const ScreenImage before = image;
    switch (random() % 5) {
      case 0:  // a few cells anywhere, some of them line drawing
        for (int n = 0; n < 5; ++n) {
          Cell& cell = image.cells[random() % screen::kCellCount];
          cell = {random() % 3 == 0 ? kLineDrawn : static_cast<std::uint8_t>(random()),
                  static_cast<std::uint8_t>(random())};
        }
        break;
      case 1: {  // a block scrolled, as a window's received line
        const int top = static_cast<int>(random() % 20);
        ScrollIn(image, top, top + 2 + static_cast<int>(random() % (23 - top)), random);
        break;
      }
      case 2:  // one attribute over a whole row, as a selected menu line
        for (int column = 0; column < screen::kColumns; ++column)
          image.cells[static_cast<std::size_t>((random() % 25) * 80 + column)].attribute =
              static_cast<std::uint8_t>(random());
        break;
      case 3: {  // a row's end blank in one attribute, as after a short line
        const int row = static_cast<int>(random() % 25);
        const auto attribute = static_cast<std::uint8_t>(random());
        for (int column = static_cast<int>(random() % 80); column < screen::kColumns; ++column)
          image.cells[static_cast<std::size_t>(row * 80 + column)] = {' ', attribute};
        break;
      }
      default:  // nothing changed but, perhaps, the cursor
        break;
    }
    const CursorState cursor{1 + static_cast<int>(random() % 80),
                             1 + static_cast<int>(random() % 25),
                             static_cast<CursorShape>(random() % 3)};
    ChangedRows rows;
    for (int row = 0; row < screen::kRows; ++row) {
      const std::size_t at = static_cast<std::size_t>(row * screen::kColumns);
      rows[static_cast<std::size_t>(row)] =
          !screen::SameCells(&image.cells[at], &before.cells[at], screen::kColumns);
    }
    Show(image, cursor, step % 2 == 0 ? std::optional(rows) : std::nullopt);
    if (testing::Test::HasFailure()) break;
  }
}

TEST_P(FrameWriterTest, ALineAtTheFootOfAFullWindowIsOneScrollAndOneRow) {
  std::mt19937 random(11);
  ScreenImage image = Filled(random);
  const CursorState cursor{5, 20, CursorShape::kUnderline};
  Show(image, cursor);
  // An empty frame also shows that the writer sends neither a cursor move nor a shape the terminal
  // already has.
  EXPECT_EQ(Show(image, cursor), 0u);  // nothing changed, nothing sent
  // Repeating the scroll shows that the region and the pen are left in a state from which the next
  // frame is just as short.
  for (int line = 0; line < 20; ++line) {
    ScrollIn(image, 2, 15, random);
    // The moves, the region set and reset, and the row: far short of the 14 rows redrawn.
    EXPECT_LT(Show(image, cursor), 160u);
  }
}

// The blanks after a short line are one clear to the line's end where the terminal clears in
// the line's colours and only within the picture; elsewhere, and in reverse video (which a
// monochrome terminal shows for a coloured background), they are written out.
TEST_P(FrameWriterTest, TheBlanksAfterAShortLineAreOneClearWhereTheTerminalAllows) {
  const auto& terminal = GetParam();
  for (const std::uint8_t window : {std::uint8_t{0x1E}, std::uint8_t{0x07}}) {
    SCOPED_TRACE(testing::Message() << "attribute " << int{window});
    ScreenImage image;
    for (Cell& cell : image.cells)
      cell = {' ', window};
    auto write = [&](int row, const std::string& text) {
      for (std::size_t i = 0; i < text.size(); ++i)
        image.cells[static_cast<std::size_t>(row * screen::kColumns) + i].glyph =
            static_cast<std::uint8_t>(text[i]);
    };
    for (int row = 2; row <= 15; ++row)
      write(row, "line " + std::to_string(row));
    const CursorState cursor{5, 20, CursorShape::kUnderline};
    Show(image, cursor);
    for (int row = 2; row < 15; ++row) {
      std::copy_n(&image.cells[static_cast<std::size_t>((row + 1) * screen::kColumns)],
                  screen::kColumns, &image.cells[static_cast<std::size_t>(row * screen::kColumns)]);
    }
    for (int column = 0; column < screen::kColumns; ++column)
      image.cells[static_cast<std::size_t>(15 * screen::kColumns + column)] = {' ', window};
    write(15, "LATENCY 0123456789");
    const bool clears = terminal.colours == 0
                            ? window == 0x07
                            : terminal.backgroundErases && terminal.columns == screen::kColumns;
    const std::size_t size = Show(image, cursor);
    if (clears) {
      EXPECT_LT(size, 80u);  // the scroll, the text, one clear and the cursor's way back
    } else {
      EXPECT_GT(size, 80u);  // the 62 blanks as well
    }
  }
}

TEST_P(FrameWriterTest, AfterLeaveTheWholePictureIsDrawnOnAClearedScreen) {
  std::mt19937 random(3);
  ScreenImage image = Filled(random);
  Show(image, {1, 1, CursorShape::kBlock});
  model_.Play(std::string{writer_.Leave()});
  // Another program cleared it, and left its own attributes on.
  model_.Play("\x1b[1;7m\x1b[48;5;4m\x1b[H\x1b[2J");
  Show(image, {1, 1, CursorShape::kBlock});
}

INSTANTIATE_TEST_SUITE_P(
    Terminals, FrameWriterTest,
    ::testing::Values(Setup{"Colour80x25", 80, 25, 256, false, true},
                      Setup{"EightColoursLastCellScrolls", 80, 25, 8, true, false},
                      Setup{"ColourWider", 100, 30, 256, false, true},
                      Setup{"MonochromeWider", 100, 30, 0, false, false}),
    [](const testing::TestParamInfo<Setup>& terminal) { return terminal.param.name; });

}  // namespace
}  // namespace toblix::platform
