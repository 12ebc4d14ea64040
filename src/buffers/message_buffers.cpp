#include "buffers/message_buffers.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "base/pc_keys.hpp"
#include "buffer_editor/buffer_editor.hpp"
#include "config/dos_error.hpp"
#include "screen/direct_screen.hpp"
#include "screen/session_windows.hpp"
#include "session/error_beep.hpp"
#include "session/typed_text.hpp"

namespace toblix::buffers {

namespace {

namespace dos = config::dos;

namespace keys = screen::keys;

constexpr int kCountColumn = 17;

std::uint8_t Attribute(int fg, int bg) {
  return screen::MakeAttribute(config::Foreground(static_cast<std::uint8_t>(fg)),
                               config::Background(static_cast<std::uint8_t>(bg)));
}

// The count is the first word of the line: a whole number from 1 to 9 ("05" is 5), else 0.
int ParseCount(std::string_view line) {
  const std::size_t start = line.find_first_not_of(' ');
  if (start == std::string_view::npos) return 0;
  const std::string_view word = line.substr(start, line.find(' ', start) - start);
  if (word.find_first_not_of("0123456789") != std::string_view::npos) return 0;
  const std::string_view digits = word.substr(std::min(word.find_first_not_of('0'), word.size()));
  if (digits.size() != 1) return 0;  // 0, or 10 and more
  return digits[0] - '0';
}

}  // namespace

MessageBuffers::MessageBuffers(session::SessionContext& context, config::FileSystem& files,
                               BufferSequence& sequence, DiskFaultBox diskFaultBox)
    : context_(context),
      files_(files),
      sequence_(sequence),
      diskFaultBox_(std::move(diskFaultBox)),
      plug_(context.registry) {
  // Ctrl-F1..F10 and Shift-F2 leave the cursor where the sent text ended in the transmit
  // window; the editor carries on from there.
  plug_.OnKeys(keys::kCtrlF1, keys::kCtrlF10, [this](std::uint8_t key) {
    SendBufferFile(
        session::MakeBufferFileName(context_.services.modeWord.view(), key - keys::kCtrlF1 + 1)
            .view());
  });
  // Alt-F1..F10 edit the buffer in a box of their own, closed again here.
  plug_.OnKeys(keys::kAltF1, keys::kAltF10, [this](std::uint8_t key) {
    if (EditBufferFile(key - keys::kAltF1 + 1)) context_.services.windows.CloseBox();
  });
  plug_.OnKey(keys::kShiftF1, [this] { SetUpSequence(); });
  plug_.OnKey(keys::kShiftF2, [this] { SendSequence(); });
}

// The disk-fault box for the codes that have one; the error beep for the rest.
void MessageBuffers::ReportFault(int code) {
  if (config::HasFaultBox(code)) {
    diskFaultBox_(code);
  } else {
    session::ErrorBeep(context_.services.console);
  }
}

bool MessageBuffers::EditBufferFile(int buffer) {
  return session::EditBufferFile(context_, files_, buffer, [this](int code) { ReportFault(code); });
}

bool MessageBuffers::SendBufferFile(std::string_view name) {
  screen::TextConsole& console = context_.services.console;
  const config::Settings& settings = context_.services.settings;
  const session::SessionState& state = context_.state;
  std::unique_ptr<config::File> file;
  if (files_.OpenForRead(name, file) != 0) {
    screen::HideCursor(console);
    context_.services.windows.OpenBox(
        20, 10, 60, 14, "", Attribute(settings.ErrorTextColour, settings.BackgroundColour),
        Attribute(settings.ErrorBoxColour, settings.BackgroundColour), screen::kFrameDouble);
    console.MoveCursor(1, 1);
    console.SetTextColour(settings.ErrorTextColour);
    console.WriteText("      File not in use or not found");
    console.NewLine();
    console.SetTextColour(settings.PromptHighLightColour);
    console.WriteText("   Use Alt and function key to set up");
    console.NewLine();
    console.WriteText("       Press any key to continue!");
    console.ReadWholeKey();
    context_.services.windows.CloseBox();
    screen::ShowEditCursor(console, state.InsertMode);
    return false;
  }
  screen::SelectTransmitWindow(console, settings, state.TransmitCursor, state.InsertMode);
  std::array<std::uint8_t, 256> chunk{};
  session::TypedText text;
  for (;;) {
    std::size_t count = 0;
    // A failed read sends nothing. After the boxes that wait for the operator to put the
    // drive right the read is tried again; any other fault ends the send as the file's end.
    if (const int code = file->Read(chunk, count); code != 0) {
      ReportFault(code);
      if (code == dos::kWriteProtected || code == dos::kDriveNotReady) continue;
      break;
    }
    if (count == 0) break;
    // Between blocks Esc stops the send (and a line-up with it); other keys wait.
    if (console.TakeKeyIfPressed({keys::kEsc, 0})) return false;
    for (std::size_t i = 0; i < count; ++i) {
      const std::uint8_t b = chunk[i];
      if (b == keys::kCtrlZ) return true;
      text.Put(b, context_.services.port, console);
    }
  }
  return true;
}

// ---- the line-up ----

void MessageBuffers::SetUpSequence() {
  screen::TextConsole& console = context_.services.console;
  screen::WindowStack& windows = context_.services.windows;
  const config::Settings& settings = context_.services.settings;
  windows.OpenBox(27, 4, 53, 20, " Transmit Buffer Setup ",
                  Attribute(settings.MenText, settings.MenuBackgroundColour),
                  Attribute(settings.MenuBoxColour, settings.MenuBackgroundColour),
                  screen::kFrameSingle);
  console.SetTextBackground(settings.MenuBackgroundColour);
  console.ClearWindow();
  console.NewLine();
  console.WriteText("  Buffer:         Send:");
  console.NewLine();
  const std::uint8_t inner = Attribute(settings.PromptBoxColour, settings.MenuBackgroundColour);
  windows.OpenBox(29, 7, 51, 19, "", inner, inner, screen::kFrameTopSingle);
  console.ClearWindow();
  console.MoveCursor(1, 1);
  sequence_.entries.clear();

  for (bool leave = false; !leave;) {
    const auto [code, scan] = console.GetKey();
    if (code == 0) {
      if (scan < keys::kCtrlF1 || scan > keys::kCtrlF10) continue;
      SequenceEntry entry;
      entry.name =
          session::MakeBufferFileName(context_.services.modeWord.view(), scan - keys::kCtrlF1 + 1);
      console.WriteText(entry.name.view());
      entry.count = ReadCount();
      sequence_.entries.push_back(entry);
    } else if (code == keys::kCtrlC) {
      console.ClearWindow();
      sequence_.entries.clear();
    } else if (code == keys::kEsc) {
      leave = true;
    }
  }
  windows.CloseBox();
  windows.CloseBox();
}

// Asked for again, in the same place, until it is a number from 1 to 9.
int MessageBuffers::ReadCount() {
  screen::TextConsole& console = context_.services.console;
  console.MoveCursor(kCountColumn, console.CursorY());
  for (;;) {
    const int count = ParseCount(ReadLine());
    if (count != 0) return count;
    console.MoveCursor(kCountColumn, console.CursorY() - 1);
    console.ClearToEol();
  }
}

// A line typed at the cursor and echoed there, as long as its row has room: Backspace takes the
// last character back, Esc all of them, other control characters are ignored; Enter ends it
// and moves to the start of the next row.
std::string MessageBuffers::ReadLine() {
  screen::TextConsole& console = context_.services.console;
  const int room = console.CurrentWindow().Width() - console.CursorX();
  std::string line;
  for (;;) {
    const std::uint8_t code = console.ReadWholeKey();
    if (code == keys::kCr) {
      console.NewLine();
      return line;
    } else if (code == keys::kBackspace || code == keys::kEsc) {
      const std::size_t keep = code == keys::kEsc ? 0 : (line.empty() ? 0 : line.size() - 1);
      while (line.size() > keep) {
        line.pop_back();
        console.MoveCursor(console.CursorX() - 1, console.CursorY());
        console.WriteText(' ');
        console.MoveCursor(console.CursorX() - 1, console.CursorY());
      }
    } else if (code >= 32 && static_cast<int>(line.size()) < room) {
      line.push_back(static_cast<char>(code));
      console.WriteText(static_cast<char>(code));
    }
  }
}

// Each entry its count of times, each send going on where the last one ended; a missing file
// ends the whole send after its box, and Esc ends it at once.
void MessageBuffers::SendSequence() {
  screen::TextConsole& console = context_.services.console;
  for (const SequenceEntry& entry : sequence_.entries) {
    for (int i = 0; i < entry.count; ++i) {
      context_.state.TransmitCursor = {console.CursorX(), console.CursorY()};
      if (!SendBufferFile(entry.name.view())) {
        context_.state.TransmitCursor = {console.CursorX(), console.CursorY()};
        return;
      }
    }
  }
  context_.state.TransmitCursor = {console.CursorX(), console.CursorY()};
}

}  // namespace toblix::buffers
