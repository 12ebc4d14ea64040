#include "buffer_editor/buffer_editor.hpp"

#include <algorithm>
#include <string>

#include "base/pc_keys.hpp"
#include "screen/direct_screen.hpp"
#include "screen/session_windows.hpp"
#include "session/error_beep.hpp"
#include "session/line_edit.hpp"

namespace toblix::session {

namespace {

constexpr int kCells = 255;
constexpr int kColumns = 78;
constexpr char kFiller = '\xB0';

namespace keys = screen::keys;

using Cells = LenString<kCells>;

// The box title of each mode; empty for the modes without one of their own.
std::string_view Title(std::string_view mode) {
  if (mode == "amtor") return " Amtor Text ";
  if (mode == "ascii") return " Ascii Text ";
  if (mode == "cw") return " Cw Text ";
  if (mode == "rtty") return " Rtty Text ";
  return "";
}

// The editor never writes a line end or more than 255 characters; a file that has them (made
// some other way) loads as far as the first line end or Ctrl-Z, at most 255 characters.
Cells Load(config::FileSystem& files, std::string_view name) {
  std::string text;
  if (files.ReadWhole(name, text) != 0) text.clear();
  text = text.substr(0, text.find_first_of("\r\n\x1A"));
  Cells cells(std::string_view(text).substr(0, kCells));
  while (cells.size() < kCells)
    cells.Append(kFiller);
  return cells;
}

class BufferEditor {
 public:
  BufferEditor(SessionContext& context, config::FileSystem& files, BufferFileName name,
               const FaultReport& reportFault)
      : context_(context),
        console_(context.services.console),
        files_(files),
        reportFault_(reportFault),
        name_(name),
        cells_(Load(files, name_)) {
    cursor_ = line_edit::End(Kept());
  }

  void Run() {
    console_.SetTextColour(context_.services.settings.HighLightTextColour);
    console_.ClearWindow();
    screen::HideCursor(console_);
    Draw();
    while (!done_) {
      PlaceCursor();
      const screen::PcKey key = console_.GetKey();
      screen::HideCursor(console_);
      if (key.code == 0) {
        Extended(key.scan);
      } else {
        Character(key.code);
      }
    }
    console_.SetTextColour(context_.services.settings.TransmitTextColour);
    console_.ClearWindow();
  }

 private:
  // Up to the last cell that is not filler: what the file holds.
  std::string_view Kept() const { return line_edit::Kept(cells_.view(), kFiller); }
  bool FillerAt(int cell) const {
    return cell > kCells || cells_[static_cast<std::size_t>(cell - 1)] == kFiller;
  }
  // Cursor 256 (after loading a full text) stands at the last cell; nothing can be done there
  // but move back.
  bool PastTheCells() const { return cursor_ > kCells; }

  void Draw() {
    console_.MoveCursor(1, 1);
    console_.WriteText(cells_.view());
  }

  void PlaceCursor() {
    const int cell = std::min(cursor_, kCells);
    console_.MoveCursor((cell - 1) % kColumns + 1, (cell - 1) / kColumns + 1);
    if (PastTheCells()) {
      screen::HideCursor(console_);
    } else {
      screen::ShowEditCursor(console_, insert_);
    }
  }

  void Beep() { ErrorBeep(console_); }

  void Character(std::uint8_t code) {
    switch (code) {
      case keys::kBackspace:
        if (cursor_ == 1) return Beep();
        --cursor_;
        line_edit::DeleteAt(cells_, cursor_, kFiller);
        return Draw();
      case keys::kCr:
      case keys::kEsc:
        done_ = true;
        return;
      case keys::kCtrlC:
        cells_ = Cells(std::string(kCells, kFiller));
        cursor_ = 1;
        return Draw();
      case keys::kCtrlS:
        return Save();
      default:
        if (line_edit::Typable(code)) Type(static_cast<char>(code));
        return;
    }
  }

  void Type(char ch) {
    if (cursor_ >= kCells) return;
    if (insert_) {
      line_edit::InsertAt(cells_, cursor_, ch, kCells);
    } else {
      cells_[static_cast<std::size_t>(cursor_ - 1)] = ch;
    }
    ++cursor_;
    Draw();
  }

  void Extended(std::uint8_t scan) {
    switch (scan) {
      case keys::kIns:
        insert_ = !insert_;
        return;
      case keys::kDel:
        if (line_edit::DeleteAt(cells_, cursor_, kFiller)) Draw();
        return;
      case keys::kLeft:
        return Step(cursor_ == 1, cursor_ - 1);
      case keys::kRight:
        return Step(FillerAt(cursor_) || cursor_ >= kCells, cursor_ + 1);
      case keys::kUp:
        if (cursor_ > kColumns) cursor_ -= kColumns;
        return;
      case keys::kDown:
        return Step(cursor_ + kColumns >= kCells || FillerAt(cursor_ + kColumns),
                    cursor_ + kColumns);
      case keys::kHome:
        return Step(cursor_ == 1, 1);
      case keys::kEnd:
        return Step(FillerAt(cursor_) || cursor_ >= kCells,
                    std::min(line_edit::End(Kept()), kCells));
      case keys::kCtrlLeft:
        return Step(cursor_ == 1, line_edit::WordLeft(cells_.view(), cursor_));
      case keys::kCtrlRight:
        return Step(FillerAt(cursor_) || cursor_ >= kCells,
                    std::min(line_edit::PastNextBlank(Kept(), cursor_), kCells));
      default:
        return;
    }
  }

  void Step(bool refused, int to) {
    if (refused) return Beep();
    cursor_ = to;
  }

  // Written beside the old file and renamed over it, so a failure keeps the old text; the
  // editor then stays open with the text, so nothing typed is lost. Only the filler after the
  // last other cell is dropped: a 176 typed inside the text stops the cursor keys as filler
  // does, yet it and what follows it are kept.
  void Save() {
    const int code = files_.ReplaceWhole(name_, Kept());
    if (code != 0) return reportFault_(code);
    done_ = true;
  }

  SessionContext& context_;
  screen::TextConsole& console_;
  config::FileSystem& files_;
  const FaultReport& reportFault_;
  BufferFileName name_;
  Cells cells_;
  int cursor_ = 1;
  bool insert_ = true;
  bool done_ = false;
};

}  // namespace

BufferFileName MakeBufferFileName(std::string_view modeWord, int buffer) {
  const std::string name = std::string(modeWord) + ".F" + std::to_string(buffer);
  return BufferFileName(name);
}

bool EditBufferFile(SessionContext& context, config::FileSystem& files, int buffer,
                    const FaultReport& reportFault) {
  const std::string_view mode = context.services.modeWord.view();
  if (mode == "navtex" || mode == "wefax") return false;
  screen::TextConsole& console = context.services.console;
  const config::Settings& settings = context.services.settings;
  const int background = config::Background(settings.BackgroundColour);
  screen::SelectFullScreen(console);
  context.services.windows.OpenBox(
      1, 18, 80, 23, Title(mode),
      screen::MakeAttribute(config::Foreground(settings.IndicatorTextColour), background),
      screen::MakeAttribute(config::Foreground(settings.Seperator), background),
      screen::kFrameSingle);
  BufferEditor(context, files, MakeBufferFileName(mode, buffer), reportFault).Run();
  return true;
}

}  // namespace toblix::session
