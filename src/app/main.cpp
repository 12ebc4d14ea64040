// The program's entry: answers --help and --version without touching the terminal, else builds
// the Linux terminal, clock and serial device, runs Toblix over them, and only after the
// terminal is given back prints a fatal report, so that it lands on a normal screen.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.hpp"
#include "app/command_line.hpp"
#include "config/settings_file.hpp"
#include "platform/linux_printer_port.hpp"
#include "platform/ncurses_terminal.hpp"
#include "platform/network_serial_device.hpp"
#include "platform/port_router.hpp"
#include "platform/posix_child_processes.hpp"
#include "platform/posix_clock.hpp"
#include "platform/posix_file_system.hpp"
#include "platform/posix_serial_device.hpp"
#include "platform/signals.hpp"
#include "platform/waker.hpp"

namespace {

// Writes text to out; false when it could not all go out (a closed pipe, a full disk).
bool Print(std::FILE* out, const std::string& text) {
  return std::fputs(text.c_str(), out) >= 0 && std::fflush(out) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace toblix;

  const std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  switch (app::ParseCommandLine(args)) {
    case app::CommandLineAction::kRun:
      break;
    case app::CommandLineAction::kHelp:
      return Print(stdout, app::UsageText()) ? 0 : 1;
    case app::CommandLineAction::kVersion:
      return Print(stdout, app::VersionText()) ? 0 : 1;
    case app::CommandLineAction::kUsageError:
      Print(stderr, app::UsageText());
      return 2;
  }

  platform::InstallSignalHandlers();
  platform::Waker waker;
  std::string error;
  std::unique_ptr<platform::NcursesTerminal> terminal =
      platform::NcursesTerminal::Create(waker, error);
  if (!terminal) {
    std::fprintf(stderr, "toblix: %s\n", error.c_str());
    return 1;
  }
  platform::PosixClock clock;
  platform::PosixFileSystem files;
  const platform::SerialDevicePaths paths = platform::SerialDevicePathsFromEnvironment();
  platform::PosixSerialDevice local(paths, waker);
  platform::NetworkSerialDevice network(waker);
  platform::AgwSerialDevice agw(waker, clock);
  platform::KissSerialDevice kiss(waker, clock);
  platform::PortRouter serial(paths, local, network, agw, kiss);
  platform::PosixChildProcesses children;
  platform::LinuxPrinterPort printer(platform::PrinterTargetFromEnvironment());

  app::ExitReport report;
  try {
    report = app::RunToblix({*terminal, clock, serial, files, config::kSettingsFileName, &children,
                             &printer, [](const std::string& name) -> std::optional<std::string> {
                               const char* value = std::getenv(name.c_str());
                               if (value == nullptr) return std::nullopt;
                               return std::string(value);
                             }});
  } catch (const std::exception& e) {
    // Nothing is meant to throw this far; if something does, the terminal still comes back.
    report = {70, std::string("toblix: internal error: ") + e.what()};
  }
  terminal.reset();
  if (!report.message.empty()) std::fprintf(stderr, "%s\n", report.message.c_str());
  // A signal that came after the program had stopped waiting ends it all the same.
  if (report.endedBySignal == 0) report.endedBySignal = platform::TerminationRequest();
  if (report.endedBySignal != 0) {
    // With the terminal restored, end as the signal would have, so the parent sees it.
    std::signal(report.endedBySignal, SIG_DFL);
    std::raise(report.endedBySignal);
  }
  return report.status;
}
