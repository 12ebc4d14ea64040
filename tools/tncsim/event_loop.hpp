// The one loop of tncsim: it waits in poll() for the host's bytes, room to write, the host
// closing the device, a stop signal or the remote station's next line, and never spins.
#pragma once

#include "tools/tncsim/byte_log.hpp"
#include "tools/tncsim/pseudo_terminal.hpp"
#include "tools/tncsim/simulated_tnc.hpp"

namespace toblix::tncsim {

// Runs until signalFd (a signalfd) becomes readable; returns the process exit status.
int RunEventLoop(PseudoTerminal& pty, SimulatedTnc& tnc, ByteLog& log, int signalFd);

}  // namespace toblix::tncsim
