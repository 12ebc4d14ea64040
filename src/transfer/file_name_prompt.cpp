#include "transfer/file_name_prompt.hpp"

#include "config/dos_error.hpp"
#include "screen/direct_screen.hpp"
#include "screen/session_windows.hpp"
#include "transfer/disk_fault_box.hpp"
#include "transfer/edit_line.hpp"

namespace toblix::transfer {

namespace {

using config::Background;
using config::Foreground;
namespace dos = config::dos;

constexpr std::string_view kNameMessage = "      Incorrect file name. Please re-enter.";
constexpr std::string_view kFolderMessage = "      That name is a folder. Please re-enter.";
constexpr std::string_view kSpecialMessage = "      Not a regular file. Please re-enter.";
constexpr std::string_view kDeniedMessage = "      Permission denied. Please re-enter.";
constexpr std::string_view kOtherMessage = "      That file cannot be used. Please re-enter.";

std::uint8_t PromptBoxTitle(const config::Settings& s) {
  return screen::MakeAttribute(Foreground(s.PromptTextColour), Background(s.BackgroundColour));
}
std::uint8_t PromptBoxFrame(const config::Settings& s) {
  return screen::MakeAttribute(Foreground(s.PromptBoxColour), Background(s.BackgroundColour));
}

void MarkSlot(TransferServices& services, session::StateSlot slot, bool running) {
  screen::SelectFullScreen(services.console);
  session::MarkStateSlot(services.console, services.settings, services.keyBar, slot, running);
}

// One prompt from opening its box to closing it. Each round reads a name and tries it; a
// round that does not accept the name leaves it in the field (kept, or cleared) for the next.
class Prompt {
 public:
  Prompt(TransferServices& services, const PromptTexts& texts, PromptVariant variant)
      : s_(services), texts_(texts), variant_(variant) {}

  PromptResult Run() {
    for (;;) {
      if (!ReadName()) return {"", nullptr, closeCapture_};
      if (Try()) return {std::move(name_), std::move(file_), closeCapture_};
    }
  }

 private:
  enum class Verdict : std::uint8_t { kAccept, kRetry };

  // False when the operator cancelled.
  bool ReadName() {
    screen::TextConsole& console = s_.console;
    screen::ShowNormalCursor(console);
    console.SetTextColour(Foreground(s_.settings.PromptHighLightColour));
    console.ClearWindow();
    console.WriteText(texts_.prompt);
    console.NewLine();
    console.NewLine();
    console.WriteText(" :- ");
    if (EditLine(console, field_, kFieldWidth, kFieldMaxLength, 5, 3, kFieldFill) ==
        EditEnd::kEscape) {
      field_.clear();
    }
    return !field_.empty();
  }

  // Whether the name in the field is taken; the file is then open.
  bool Try() {
    // Blanks at the end of the field are never part of a name, and a name of blanks alone is
    // no name at all.
    const std::size_t end = field_.find_last_not_of(' ');
    if (end == std::string::npos) {
      Message(texts_.pathMessage);
      return false;
    }
    field_.resize(end + 1);
    name_ = field_;
    std::unique_ptr<config::File> probe;
    const int code = s_.files.OpenForRead(name_, probe);
    screen::HideCursor(s_.console);
    ShowFault(code);
    if (variant_ == PromptVariant::kReading) return Reading(code, std::move(probe));
    if (probe) probe->Close();
    return Creating(code) && Create();
  }

  bool Reading(int code, std::unique_ptr<config::File> file) {
    if (code == 0) {
      file_ = std::move(file);
      return true;
    }
    if (code == dos::kFileNotFound) Message(kNameMessage);
    if (code == dos::kPathNotFound) Message(texts_.pathMessage);
    SayWhyRefused(code);
    return false;
  }

  // Whether the name may be created: it names no file yet, or the operator agreed to
  // overwrite the one there.
  bool Creating(int code) {
    if (code == dos::kFileNotFound) return true;
    if (code == dos::kPathNotFound) Message(texts_.pathMessage);
    if (code == 0) return ConfirmOverwrite();
    SayWhyRefused(code);
    return false;
  }

  bool ConfirmOverwrite() {
    screen::TextConsole& console = s_.console;
    console.ClearWindow();
    console.NewLine();
    console.WriteText("              File already existes.");
    console.NewLine();
    console.WriteText("      Do you wish to overwrite it ( Y/N ) :- ");
    const std::uint8_t answer = console.ReadWholeKey();
    if (answer == 'Y' || answer == 'y') return true;
    if (answer == 'N' || answer == 'n') field_ = texts_.declinedName;
    return false;
  }

  // A create that fails has shown its box; the prompt then comes back with the name, so the
  // operator can put the fault right, change the name or give up.
  bool Create() {
    const int code = s_.files.Create(name_, file_);
    ShowFault(code);
    if (code == 0) return true;
    file_.reset();
    SayWhyRefused(code);
    return false;
  }

  void ShowFault(int code) {
    closeCapture_ |= DiskFaultBox(s_.console, s_.windows, s_.settings, code);
  }

  // A failure without a box of its own (a folder, a device, a file the operator may not
  // open) says why, then the name stays in the field to be put right.
  void SayWhyRefused(int code) {
    if (code == 0 || code == dos::kFileNotFound || code == dos::kPathNotFound ||
        config::HasFaultBox(code)) {
      return;
    }
    std::string_view reason = kOtherMessage;
    if (code == dos::kAccessDenied) {
      switch (s_.files.KindOf(name_)) {
        case config::NameKind::kFolder:
          reason = kFolderMessage;
          break;
        case config::NameKind::kOther:
          reason = kSpecialMessage;
          break;
        case config::NameKind::kFile:
        case config::NameKind::kNothing:
          reason = kDeniedMessage;
          break;
      }
    }
    const std::string kept = field_;
    Message(reason);
    field_ = kept;
  }

  void Message(std::string_view text) {
    screen::TextConsole& console = s_.console;
    console.ClearWindow();
    console.NewLine();
    console.WriteText(text);
    console.NewLine();
    console.DelayMs(kPromptMessageTime);
    field_.clear();
  }

  TransferServices& s_;
  const PromptTexts& texts_;
  PromptVariant variant_;
  std::string field_;
  std::string name_;
  std::unique_ptr<config::File> file_;
  bool closeCapture_ = false;
};

}  // namespace

PromptResult FileNamePrompt(TransferServices& services, const PromptTexts& texts,
                            session::StateSlot slot, PromptVariant variant) {
  const config::Settings& settings = services.settings;
  MarkSlot(services, slot, true);
  screen::SelectReceiveWindow(services.console, settings);
  services.windows.OpenBox(15, 10, 65, 15, texts.title, PromptBoxTitle(settings),
                           PromptBoxFrame(settings), screen::kFrameDouble);
  PromptResult result = Prompt(services, texts, variant).Run();
  services.windows.CloseBox();
  if (result.Cancelled()) {
    MarkSlot(services, slot, false);
    services.console.SetTextBackground(Background(settings.BackgroundColour));
    services.console.SetTextColour(Foreground(settings.TransmitTextColour));
  }
  return result;
}

int FileClosedNotice(TransferServices& services, std::string_view title, std::string_view text,
                     session::StateSlot slot, std::unique_ptr<config::File> file) {
  screen::TextConsole& console = services.console;
  const config::Settings& settings = services.settings;
  MarkSlot(services, slot, false);
  screen::SelectReceiveWindow(console, settings);
  services.windows.OpenBox(30, 10, 50, 12, title, PromptBoxTitle(settings),
                           PromptBoxFrame(settings), screen::kFrameDouble);
  console.SetTextColour(Foreground(settings.PromptHighLightColour));
  console.ClearWindow();
  console.MoveCursor(1, 1);
  console.WriteText(text);
  const int code = file ? file->Close() : 0;
  console.DelayMs(kClosedNoticeTime);
  services.windows.CloseBox();
  return code;
}

}  // namespace toblix::transfer
