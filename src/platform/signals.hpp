// How the program meets signals. A signal whose default action ends the program never ends it
// with the terminal raw or the port held:
// - SIGPIPE and SIGXFSZ are ignored, so a write to a pipe whose reader has gone, or past the
//   file-size limit, fails where it happens (EPIPE; EFBIG, a full disk).
// - Signals sent to end it (SIGTERM, SIGHUP, SIGINT, SIGUSR1, SIGALRM and the other
//   asynchronous ones) are only recorded: the terminal's wait wakes, the program unwinds, closes
//   the port, restores the terminal and then raises the signal again with its default action.
//   Should that orderly end not be over within a grace time (a stalled terminal blocks its
//   writes, say), the emergency end below follows from a watchdog thread.
// - Crash signals (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGQUIT, SIGTRAP, SIGSYS, SIGXCPU)
//   take the emergency end at once, in the handler.
// The emergency end takes no lock and allocates nothing: the serial line's DTR and RTS are
// dropped and its UUCP lock file removed while it holds our PID, the terminal's restore bytes
// are written without blocking (giving up after a time) and its modes put back, and the
// signal's default action ends the program.
#pragma once

#include <termios.h>

#include <string_view>

#include "base/time_source.hpp"

namespace toblix::platform {

struct SignalTimings {
  Millis orderlyGrace = 500;   // from the signal to the emergency end
  Millis restoreLimit = 1000;  // how long the emergency restore's writes may take
};

// Sets the handling up, once, first thing in main before any other thread is made.
void InstallSignalHandlers(SignalTimings timings = {});

// The first signal that asked the program to end, 0 while none has.
int TerminationRequest();
// Readable from the moment a termination is requested, for the waits to poll; never drained.
int TerminationFd();
// Records a termination as if sig had arrived (the terminal hung up: SIGHUP).
void RequestTermination(int sig);
// The orderly end is in a pause a device needs on the way out (a TNC's guard time): the
// emergency end waits until `ms` after now, plus its own grace, before it cuts in.
void HoldEmergencyEnd(Millis ms);

// What the emergency end puts back on the terminal, registered while the program holds it:
// bytes for standard output and the modes for standard input. Cleared when the terminal is
// given back.
void SetTerminalRestore(std::string_view bytes, const termios& modes, bool console);
void ClearTerminalRestore();

// The serial line the emergency end releases: its descriptor and the lock file taken for it
// (empty: none). One line at a time; cleared before the line is closed.
void SetPortRelease(int fd, std::string_view lockPath);
void ClearPortRelease();

}  // namespace toblix::platform
