// The one loop of toblix-tncsim: it waits in poll() for the host's bytes, room to write, the host
// closing the device, a stop signal or the remote station's next line, and never spins.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "tools/tncsim/byte_log.hpp"
#include "tools/tncsim/pseudo_terminal.hpp"
#include "tools/tncsim/simulated_tnc.hpp"

namespace toblix::tncsim {

// The steady time and the host computer's local time, now.
Moment Now();
// The poll time-out until the earlier of timer and pause, rounded up; -1 for neither.
int TimeoutMs(SteadyTime now, std::optional<SteadyTime> timer, std::optional<SteadyTime> pause);

// Where the device appears while it is plugged in: a link, or its path printed.
class DeviceAnnouncer {
 public:
  virtual bool Announce(const std::string& slavePath, std::string& error) = 0;
  virtual void Withdraw() = 0;

 protected:
  ~DeviceAnnouncer() = default;
};

// Runs until a stop signal comes through signalFd (a signalfd); SIGUSR1 and SIGUSR2 pull the
// device out and plug a new one in. Returns the process exit status. With bytesPerSecond above
// 0 the line is paced: no more than that many bytes a second go each way.
int RunEventLoop(PseudoTerminal& pty, DeviceAnnouncer& announcer, SimulatedTnc& tnc, ByteLog& log,
                 int signalFd, std::size_t bytesPerSecond = 0);

}  // namespace toblix::tncsim
