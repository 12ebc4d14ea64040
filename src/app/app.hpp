// The program from start-up to shutdown over the platform's terminal, clock and serial device.
// App owns the run's one Settings record, ModeWord, screen, box stack and serial port; it ends
// with the terminal's cell image cleared to light grey on black and reports the exit status.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "app/main_menu.hpp"
#include "base/child_process.hpp"
#include "base/file_system.hpp"
#include "base/printer_port.hpp"
#include "base/serial_device.hpp"
#include "base/settings.hpp"
#include "base/terminal.hpp"
#include "base/time_source.hpp"
#include "config/config_menu.hpp"
#include "screen/send_timeout_report.hpp"
#include "screen/text_console.hpp"
#include "screen/window_stack.hpp"
#include "session/mode_word.hpp"
#include "session/session_services.hpp"
#include "tnc/serial_port.hpp"

namespace toblix::app {

struct Platform {
  screen::Terminal& terminal;
  TimeSource& clock;
  tnc::SerialDevice& serial;
  config::FileSystem& files;  // every data file, the configuration's included
  std::string settingsFile;
  // Runs other programs on the terminal (the shell escape, the printer's |command); the
  // features that need it are given it in the composition root.
  session::ChildProcesses* children = nullptr;
  // The first parallel printer, for the printer echo; none in tests that do not print.
  printer::PrinterPort* printer = nullptr;
  // Reads an environment variable (nullopt when unset): the shell escape's choice of program.
  std::function<std::optional<std::string>(const std::string& name)> environment = nullptr;
};

struct ExitReport {
  int status = 0;
  // The fatal report for stderr, to be printed once the terminal is restored; empty after a
  // normal end.
  std::string message;
  // The signal that ended the program (0: none), for main to raise again once the terminal is
  // restored, so the parent sees the program ended by it.
  int endedBySignal = 0;
};

class App {
 public:
  using SessionRunner = std::function<void(session::SessionServices&)>;

  App(const Platform& platform, SessionRunner runSession);
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // Start-up, the main loop and shutdown. Status 0 after the exit prompt's yes; the run-time
  // error code, with its message, when the configuration file cannot be read. A termination
  // signal unwinds whatever runs (a session's features are torn down on the way), closes the
  // port and clears the screen as at shutdown; the report names the signal.
  ExitReport Run();

  MainMenu& Menu() { return menu_; }
  screen::TextConsole& Console() { return console_; }
  const config::Settings& Settings() const { return settings_; }

 private:
  ExitReport StartAndRun();
  void ResetForStart();
  void Shutdown();

  screen::Terminal& terminal_;
  config::FileSystem& files_;
  std::string settingsFile_;
  screen::TextConsole console_;
  screen::WindowStack windows_;
  config::Settings settings_;
  config::ConfigMenu configMenu_;
  session::ModeWord modeWord_;
  screen::ConsoleTimeoutReport timeouts_;
  tnc::SerialPort port_;
  const session::KeyBarLabels keyBar_;
  session::SessionServices services_;
  SessionRunner runSession_;
  MainMenu menu_;
};

// The program with the real terminal session behind the mode keys.
ExitReport RunToblix(const Platform& platform);

}  // namespace toblix::app
