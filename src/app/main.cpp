// The program's entry: builds the Linux terminal, clock and serial device, runs Toblix over
// them, and only after the terminal is given back prints a fatal report, so that it lands on
// a normal screen.
#include <csignal>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>

#include "app/app.hpp"
#include "config/settings_file.hpp"
#include "platform/ncurses_terminal.hpp"
#include "platform/posix_clock.hpp"
#include "platform/posix_serial_device.hpp"
#include "platform/waker.hpp"

int main() {
  using namespace toblix;

  platform::Waker waker;
  std::string error;
  std::unique_ptr<platform::NcursesTerminal> terminal =
      platform::NcursesTerminal::Create(waker, error);
  if (!terminal) {
    std::fprintf(stderr, "toblix: %s\n", error.c_str());
    return 1;
  }
  platform::PosixClock clock;
  platform::PosixSerialDevice serial(platform::SerialDevicePathsFromEnvironment(), waker);

  app::ExitReport report;
  try {
    report = app::RunToblix({*terminal, clock, serial, config::kSettingsFileName});
  } catch (const std::exception& e) {
    // Nothing is meant to throw this far; if something does, the terminal still comes back.
    report = {70, std::string("toblix: internal error: ") + e.what()};
  }
  terminal.reset();
  if (!report.message.empty()) std::fprintf(stderr, "%s\n", report.message.c_str());
  if (report.endedBySignal != 0) {
    // With the terminal restored, end as the signal would have, so the parent sees it.
    std::signal(report.endedBySignal, SIG_DFL);
    std::raise(report.endedBySignal);
  }
  return report.status;
}
