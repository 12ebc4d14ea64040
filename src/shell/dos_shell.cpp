#include "shell/dos_shell.hpp"

#include <utility>

#include "base/pc_keys.hpp"
#include "screen/direct_screen.hpp"
#include "screen/session_windows.hpp"

namespace toblix::session {

namespace {

constexpr int kBlack = 0;
constexpr int kLightGray = 7;
constexpr std::string_view kReturnNotice = "Type EXIT to return to TOBLIX...";

// The terminal in its normal modes, lent to another program for the life of the guard: it
// comes back however the lending ends, an exception unwinding through it included.
class TerminalLoan {
 public:
  explicit TerminalLoan(screen::Terminal& terminal) : terminal_(terminal) { terminal_.Release(); }
  TerminalLoan(const TerminalLoan&) = delete;
  TerminalLoan& operator=(const TerminalLoan&) = delete;
  ~TerminalLoan() { terminal_.Reclaim(); }

 private:
  screen::Terminal& terminal_;
};

}  // namespace

std::string CommandInterpreter(const EnvironmentLookup& environment) {
  for (const char* name : {"COMSPEC", "SHELL"}) {
    if (!environment) break;
    if (std::optional<std::string> value = environment(name); value && !value->empty()) {
      return *value;
    }
  }
  return "/bin/sh";
}

DosShell::DosShell(SessionContext& context, ShellServices services)
    : context_(context), services_(std::move(services)), plug_(context.registry) {
  plug_.OnKey(screen::keys::kCtrlO, [this] { RunDosShell(); });
}

void DosShell::RunDosShell() {
  screen::TextConsole& console = context_.services.console;
  const SessionState& state = context_.state;

  console.SetTextBackground(kBlack);
  console.SetTextColour(kLightGray);
  screen::SelectFullScreen(console);
  screen::ScreenBuffer saved{};
  screen::SaveScreen(console, saved);
  const screen::Position noted{console.CursorX(), console.CursorY()};
  console.ClearWindow();
  screen::ShowNormalCursor(console);
  console.WriteText(kReturnNotice);
  console.NewLine();
  console.Present();

  // The interpreter gets the terminal in its normal modes, where the notice is written again:
  // the session's screen is not what the terminal shows once it is released.
  ChildOutcome outcome;
  {
    const TerminalLoan loan(services_.terminal);
    services_.terminal.WriteReleased(std::string(kReturnNotice) + "\r\n");
    outcome = services_.children.RunInForeground(CommandInterpreter(services_.environment), {});
  }
  // What the interpreter did is its own affair; only a failure to start it is reported.
  if (!outcome.started) ReportNotStarted();

  screen::RestoreScreen(console, saved);
  console.MoveCursor(noted.x, noted.y);
  screen::SelectTransmitWindow(console, context_.services.settings, state.TransmitCursor,
                               state.InsertMode);
}

void DosShell::ReportNotStarted() {
  screen::TextConsole& console = context_.services.console;
  console.ClearWindow();
  console.WriteText("Could not Execute  COMMAND.COM");
  console.NewLine();
  console.WriteText("Press ANY KEY to continue. . .");
  console.ReadWholeKey();
}

}  // namespace toblix::session
