// What puts the terminal back should the program end by a signal while it holds the terminal:
// the shell's modes and the bytes that leave the program's screen (and pop the keyboard
// protocol's flags where they were pushed), kept ready for the handlers of signals.hpp,
// which may run at any moment. One terminal of the process holds it at a time.
#pragma once

#include <termios.h>

namespace toblix::platform {

class TerminalRestore {
 public:
  // Whether a terminal of this process holds the terminal now.
  static bool Held();

  // Reads the shell's modes from fd; false, with errno set, when they cannot be read.
  bool SaveShellModes(int fd);
  const termios& ShellModes() const { return shellModes_; }
  // Puts the shell's modes back on fd once what is written has gone out.
  void PutShellModesBack(int fd) const;

  // Makes the bytes again for a screen of rows lines (after a resize, a push or a pop of the
  // keyboard flags) and hands them to the handlers.
  void Prepare(int rows, bool keyboardPushed, bool console);
  // From Hold to Drop: the program holds the terminal, and a signal must put it back.
  void Hold();
  // Nothing of the program's is on the terminal for a signal to undo.
  void Drop();

 private:
  termios shellModes_{};
};

// The terminal's size changes (SIGWINCH) and the stops asked of the program (SIGTSTP, with
// SIGCONT), told through a pipe the wait watches and flags that a draw between waits looks at.
// One set of handlers for the process, installed while a terminal lives.
class TerminalSignals {
 public:
  TerminalSignals() = default;
  ~TerminalSignals() { Remove(); }
  TerminalSignals(const TerminalSignals&) = delete;
  TerminalSignals& operator=(const TerminalSignals&) = delete;

  // The pipe first (its read end is what Fd gives), then the handlers.
  void MakePipe();
  void Install();
  void Remove();
  int Fd() const;
  // A resize came since Take last looked.
  bool Pending() const;
  // Takes the resize: from now on a new one is seen next time.
  void Take();
  // A stop came while the terminal was held and is for the program's own thread to take.
  bool StopRequested() const;
  // Takes the stop: from now on a new one is seen next time.
  void TakeStop();
};

}  // namespace toblix::platform
