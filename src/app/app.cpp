// Start-up in its fixed order, the main loop and shutdown. Nothing is drawn before the Settings
// are loaded, so a fatal configuration error shows nothing on the screen; its report goes to
// standard error once the terminal has been given back.
#include "app/app.hpp"

#include <utility>

#include "app/session_key_bar.hpp"
#include "app/title_screen.hpp"
#include "config/settings_file.hpp"
#include "help/help_screens.hpp"
#include "screen/direct_screen.hpp"
#include "screen/session_windows.hpp"

namespace toblix::app {

App::App(const Platform& platform, SessionRunner runSession)
    : terminal_(platform.terminal),
      files_(platform.files),
      settingsFile_(platform.settingsFile),
      console_(platform.terminal, platform.clock),
      windows_(console_),
      configMenu_(console_, settings_,
                  [this] { return config::SaveSettings(files_, settingsFile_, settings_); }),
      timeouts_(console_),
      port_(platform.serial, timeouts_),
      keyBar_(SessionKeyBar()),
      services_{console_, windows_, settings_, port_, modeWord_, keyBar_},
      runSession_(std::move(runSession)),
      menu_(console_, windows_, settings_, modeWord_, keyBar_,
            [this](const session::ModeWord&) { runSession_(services_); }) {
  menu_.runConfigMenu = [this] { configMenu_.RunConfigMenu(); };
  menu_.showMainMenuHelp = [this] {
    help::ShowMainMenuHelp({console_, windows_, settings_}, config::IsMultimode(settings_));
  };
}

ExitReport App::Run() {
  try {
    return StartAndRun();
  } catch (const screen::TerminationRequested& ended) {
    port_.ClosePort();
    Shutdown();
    ExitReport report;
    report.status = 128 + ended.signal;
    report.endedBySignal = ended.signal;
    return report;
  }
}

ExitReport App::StartAndRun() {
  screen::DetectVideo(console_, terminal_.HasColour());
  const config::LoadResult loaded =
      config::LoadSettings(files_, settingsFile_, console_.ColourDisplay(), settings_);
  if (!loaded.ok) return {loaded.errorCode, config::FormatRuntimeError(loaded, settingsFile_)};
  configMenu_.BuildItemTexts();
  configMenu_.BuildConfigMenus();
  // Direct writes need no set-up on the in-memory screen, and the printer comes in with the
  // platform. The editors' cursor shapes need no note of the display kind either: a terminal
  // draws the underline, block and hidden cursor alike on either kind, so ShowNormalCursor,
  // ShowBlockCursor and HideCursor serve both.
  ResetForStart();
  ShowTitleScreen(console_, settings_);
  menu_.DrawMainMenuScreen();
  menu_.RunMainLoop();
  Shutdown();
  return {};
}

// What else a start must find empty or off is so by construction: ASCII send and capture and
// the printer echo are features made off with each session; a message-buffer file name is
// made from the mode word for each key that needs one and kept nowhere, and the buffer
// line-up starts empty with the program.
void App::ResetForStart() {
  screen::SelectFullScreen(console_);
  console_.ClearWindow();
  windows_.Clear();
  modeWord_.Clear();
}

void App::Shutdown() {
  console_.SetTextBackground(0);
  console_.SetTextColour(7);
  screen::SelectFullScreen(console_);
  console_.ClearWindow();
  screen::ShowNormalCursor(console_);
  console_.Present();
}

}  // namespace toblix::app
