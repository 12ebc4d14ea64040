// The signal-time state of the terminal. The handlers only read what Prepare gave them, and the
// resize and stop handlers only set a flag and write a byte (or stop the process), so they are
// safe at any moment.
#include "platform/terminal_restore.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "base/line_path.hpp"
#include "platform/keyboard_protocol.hpp"
#include "platform/signals.hpp"
#include "platform/terminal_capabilities.hpp"

namespace toblix::platform {
namespace {

volatile sig_atomic_t g_held = 0;  // a terminal of this process holds the terminal

struct Signals {
  int pipe[2] = {-1, -1};
  volatile sig_atomic_t pending = 0;        // the size changed since Take last looked
  volatile sig_atomic_t stopRequested = 0;  // SIGTSTP came while the program held the terminal
  bool installed = false;
  struct sigaction previousResize {};
  struct sigaction previousStop {};
  struct sigaction previousContinue {};
};
Signals g_signals;

void OnResize(int) {
  const int saved = errno;
  g_signals.pending = 1;
  const char byte = 0;
  [[maybe_unused]] ssize_t n = write(g_signals.pipe[1], &byte, 1);
  errno = saved;
}

// A stop (SIGTSTP: kill, a job-control shell) while the program holds the terminal is taken
// by the program's own thread at its next wait or picture, which gives the terminal back, stops
// and takes it again. With the terminal handed to another program already (the shell escape)
// there is nothing to give back, and the program stops at once. SIGSTOP, not the default
// action, does the stopping: that one is dropped for a program the shell started without job
// control, which would then go on without its terminal.
void OnStop(int) {
  const int saved = errno;
  if (g_held == 0) {
    raise(SIGSTOP);
  } else {
    g_signals.stopRequested = 1;
    const char byte = 0;
    [[maybe_unused]] ssize_t n = write(g_signals.pipe[1], &byte, 1);
  }
  errno = saved;
}

// A continue that comes before the program took its stop cancels the stop: taken later, it
// would leave the program stopped with no one left to continue it.
void OnContinue(int) {
  g_signals.stopRequested = 0;
}

}  // namespace

bool TerminalRestore::Held() {
  return g_held != 0;
}

bool TerminalRestore::SaveShellModes(int fd) {
  return tcgetattr(fd, &shellModes_) == 0;
}

void TerminalRestore::PutShellModesBack(int fd) const {
  tcsetattr(fd, TCSADRAIN, &shellModes_);
}

void TerminalRestore::Prepare(int rows, bool keyboardPushed, bool console) {
  std::string bytes;
  // First, while the program's screen still shows: the stack is kept per screen.
  if (keyboardPushed) bytes += keyboard_protocol::kPop;
  bytes += LeavingBytes(rows);
  SetTerminalRestore(bytes, shellModes_, console);
}

void TerminalRestore::Hold() {
  g_held = 1;
}

void TerminalRestore::Drop() {
  g_held = 0;
  ClearTerminalRestore();
}

void TerminalSignals::MakePipe() {
  if (g_signals.pipe[0] < 0) pipe2(g_signals.pipe, O_NONBLOCK | O_CLOEXEC);
}

void TerminalSignals::Install() {
  struct sigaction action {};
  action.sa_handler = OnResize;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  sigaction(SIGWINCH, &action, &g_signals.previousResize);
  action.sa_handler = OnStop;
  sigaction(SIGTSTP, &action, &g_signals.previousStop);
  action.sa_handler = OnContinue;
  sigaction(SIGCONT, &action, &g_signals.previousContinue);
  g_signals.installed = true;
}

void TerminalSignals::Remove() {
  if (g_signals.installed) {
    sigaction(SIGWINCH, &g_signals.previousResize, nullptr);
    sigaction(SIGTSTP, &g_signals.previousStop, nullptr);
    sigaction(SIGCONT, &g_signals.previousContinue, nullptr);
  }
  g_signals.installed = false;
  for (int& fd : g_signals.pipe) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
}

int TerminalSignals::Fd() const {
  return g_signals.pipe[0];
}

TOBLIX_LINE_PATH bool TerminalSignals::Pending() const {
  return g_signals.pending != 0;
}

void TerminalSignals::Take() {
  g_signals.pending = 0;  // before the look: a resize from now on is seen next time
  char drain[64];
  while (read(g_signals.pipe[0], drain, sizeof drain) > 0) {
  }
}

TOBLIX_LINE_PATH bool TerminalSignals::StopRequested() const {
  return g_signals.stopRequested != 0;
}

void TerminalSignals::TakeStop() {
  g_signals.stopRequested = 0;
}

}  // namespace toblix::platform
