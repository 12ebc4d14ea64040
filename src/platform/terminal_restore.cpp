// The signal-time state of the terminal. The handlers only read what Prepare gave them and the
// resize handler only sets a flag and writes a byte, so they are safe at any moment.
#include "platform/terminal_restore.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/keyboard_protocol.hpp"
#include "platform/signals.hpp"
#include "platform/terminal_capabilities.hpp"

namespace toblix::platform {
namespace {

volatile sig_atomic_t g_held = 0;  // a terminal of this process holds the terminal

struct Resize {
  int pipe[2] = {-1, -1};
  volatile sig_atomic_t pending = 0;
  bool installed = false;
  struct sigaction previous {};
};
Resize g_resize;

void OnResize(int) {
  const int saved = errno;
  g_resize.pending = 1;
  const char byte = 0;
  [[maybe_unused]] ssize_t n = write(g_resize.pipe[1], &byte, 1);
  errno = saved;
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

void ResizeSignal::MakePipe() {
  if (g_resize.pipe[0] < 0) pipe2(g_resize.pipe, O_NONBLOCK | O_CLOEXEC);
}

void ResizeSignal::Install() {
  struct sigaction action {};
  action.sa_handler = OnResize;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  sigaction(SIGWINCH, &action, &g_resize.previous);
  g_resize.installed = true;
}

void ResizeSignal::Remove() {
  if (g_resize.installed) sigaction(SIGWINCH, &g_resize.previous, nullptr);
  g_resize.installed = false;
  for (int& fd : g_resize.pipe) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
}

int ResizeSignal::Fd() const {
  return g_resize.pipe[0];
}

bool ResizeSignal::Pending() const {
  return g_resize.pending != 0;
}

void ResizeSignal::Take() {
  g_resize.pending = 0;  // before the look: a resize from now on is seen next time
  char drain[64];
  while (read(g_resize.pipe[0], drain, sizeof drain) > 0) {
  }
}

}  // namespace toblix::platform
