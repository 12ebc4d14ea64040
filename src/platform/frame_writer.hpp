// Brings a terminal from the picture it shows to a new cell image as one buffer of bytes: the
// cells that changed with the cursor moves between them, the attributes as they change, and a
// block moved up by a row shifted by the terminal itself inside a scroll region. It keeps what
// it believes the terminal shows; rows and columns here are 0-based, as terminfo counts them.
// Writing the bytes is the caller's job.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/screen_image.hpp"
#include "platform/colour_map.hpp"

namespace toblix::platform {

// The terminal's own sequences, from its terminfo entry; empty where it has none.
// Parameterised ones are terminfo strings, expanded with tiparm.
struct TerminalControls {
  std::string clear;
  std::string attributesOff;
  std::string bold;
  std::string reverse;
  std::string blink;
  std::string alternateOn;  // the line-drawing set
  std::string alternateOff;
  std::string scrollForward;  // at the bottom of the scroll region: up by a line
  std::string moveCursor;     // (row, column)
  std::string scrollRegion;   // (top, bottom)
  std::string foreground;     // (colour)
  std::string background;
  std::string cursorHidden;
  std::string cursorUnderline;
  std::string cursorBlock;
  std::string cursorReset;  // the shape the terminal had before
  std::string cursorNormal;
  std::string clearToEnd;         // of the line, from the cursor
  int colours = 0;                // as the terminal shows them; 0: none used
  bool lastCellScrolls = false;   // the bottom-right cell cannot be written without a scroll
  bool backgroundErases = false;  // what is cleared takes the current background colour
};

// What the terminal is sent for one code page 437 code.
struct TerminalGlyph {
  std::string bytes = " ";
  bool alternate = false;  // from the line-drawing set
};

// The same, kept flat for the frame writer: eight bytes a glyph, so the table of all 256 is
// 2 KiB and the glyphs of a line of text share a few cache lines.
struct FlatGlyph {
  static constexpr std::size_t kMaxBytes = 6;  // UTF-8 needs 4 at most
  std::array<char, kMaxBytes> bytes{' '};
  std::uint8_t length = 1;
  bool alternate = false;
};

// A capability of two parameters expanded once for each pair within the picture and kept:
// tiparm interprets the terminfo string on every call, which costs more than all the rest
// of a frame that brings one new line.
class Expansions {
 public:
  Expansions(std::string capability, int firsts, int seconds);
  std::string_view Get(int first, int second);

 private:
  struct Entry {
    std::uint8_t length = 0;  // 0: not made yet; kUnkept: too long to keep here
    std::array<char, 15> text{};
  };
  static constexpr std::uint8_t kUnkept = 0xFF;

  std::string capability_;
  int firsts_;
  int seconds_;
  std::vector<Entry> entries_;
  std::string unkept_;
};

// Rows of the picture, by 0-based number.
using ChangedRows = std::bitset<screen::kRows>;

class FrameWriter {
 public:
  FrameWriter(TerminalControls controls, const std::array<TerminalGlyph, 256>& glyphs);

  // The terminal's size; the picture is drawn in its top left corner.
  void SetSize(int width, int height);

  // The bytes that make the terminal show image and the cursor: the whole picture on a
  // cleared screen the first time and after SetSize, Message or Leave; otherwise only what
  // differs from the last frame. Each of these returns a view of the writer's buffer, good
  // until its next call.
  std::string_view Frame(const screen::ScreenImage& image, const screen::CursorState& cursor);
  // The same, told which rows may differ from the image of the last frame: the others are
  // not looked at again unless the terminal's picture of them is not known.
  std::string_view Frame(const screen::ScreenImage& image, const screen::CursorState& cursor,
                         const ChangedRows& rows);

  // A cleared screen with one line of plain text at (row, column) and no cursor.
  std::string_view Message(std::string_view text, int row, int column);

  // The attributes off, the terminal's usual cursor on its bottom line: how another program
  // or the shell should find it. What it shows is unknown from then on.
  std::string_view Leave();

 private:
  // What the terminal shows is unknown (its size changed, another program had it).
  void Forget();
  // The rows of the picture a scroll brought to the image, if it was scrolled.
  ChangedRows Scroll(const screen::ScreenImage& image);
  void DrawChanges(const screen::ScreenImage& image, const ChangedRows& rows);
  void DrawRow(const screen::ScreenImage& image, int row);
  void DrawRun(const screen::Cell* cells, int row, int from, int to);
  int ErasableTail(const screen::Cell* cells) const;
  void EraseTail(const screen::Cell* cells, int row, int from);
  void NoteErasable();
  void UsePen(std::uint8_t attribute);
  void PenOff();
  void UseAlternate(bool on);
  void MoveTo(int row, int column);
  void ShowCursor(const screen::CursorState& cursor);
  void Clear();
  void Append(std::string_view bytes);
  // At least n bytes free after the frame so far.
  void Room(std::size_t n) {
    if (out_.size() - used_ < n) Grow(n);
  }
  void Grow(std::size_t n);
  std::string_view Out() const { return {out_.data(), used_}; }

  TerminalControls controls_;
  Expansions moves_;
  Expansions regions_;      // the picture's blocks
  std::string fullRegion_;  // the whole terminal's, which may be taller than the picture
  std::array<FlatGlyph, 256> glyphs_;
  std::array<CellStyle, 256> styles_{};  // of each attribute
  std::bitset<256> blank_;               // glyphs that show as a plain space
  std::bitset<256> erasable_;            // attributes whose blanks a clear to the line's end gives
  std::array<std::string, 16> foregrounds_;
  std::array<std::string, 16> backgrounds_;
  bool usesAlternate_ = false;
  int columns_ = screen::kColumns;
  int rows_ = screen::kRows;

  std::string out_;  // its size is the room made so far; the frame is its first used_ bytes
  std::size_t used_ = 0;
  screen::ScreenImage shown_;
  std::array<bool, screen::kRows> rowKnown_{};  // shown_'s row is what the terminal has
  bool known_ = false;                          // false: clear the screen and draw it all
  // Colours -1: the terminal's own. Set by the Clear that starts every frame on a screen not
  // known, so it is the terminal's whenever a frame draws.
  CellStyle pen_;
  int penAttribute_ = -1;  // the attribute pen_ was set for; -1: none since it last changed
  std::optional<bool> alternate_;
  int cursorRow_ = -1;  // -1: unknown
  int cursorColumn_ = -1;
  std::optional<screen::CursorShape> shape_;
};

}  // namespace toblix::platform
