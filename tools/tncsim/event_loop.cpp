// The master descriptor is non-blocking: output goes out as far as the pseudo-terminal takes
// it and the rest waits for POLLOUT. On a paced line each direction has its own allowance:
// output waits for it, and the host's bytes are not read beyond it, so the host meets the
// pseudo-terminal's back-pressure as it would a slow serial line. Should the master ever report a
// hang-up, it is left out of the poll set for a short pause rather than polled again at once.
#include "tools/tncsim/event_loop.hpp"

#include "tools/tncsim/pacer.hpp"

#include <poll.h>
#include <sys/signalfd.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <optional>

namespace toblix::tncsim {
namespace {

using std::chrono::milliseconds;
constexpr milliseconds kHangUpPause{250};
constexpr std::size_t kReadSize = 65536;

}  // namespace

Moment Now() {
  Moment now;
  now.steady = std::chrono::steady_clock::now();
  const std::time_t wall = std::time(nullptr);
  std::tm local{};
  localtime_r(&wall, &local);
  now.local = CalendarSecondsOf(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                                local.tm_hour, local.tm_min, local.tm_sec);
  return now;
}

namespace {

// Writes what the pseudo-terminal and the pacing take; false when the master hung up.
bool FlushOutput(PseudoTerminal& pty, SimulatedTnc& tnc, Pacer& pace) {
  OutputQueue& out = tnc.Output();
  while (!out.Empty()) {
    const std::size_t allowed = pace.Allowance(std::chrono::steady_clock::now());
    if (allowed == 0) return true;
    const ssize_t wrote = pty.Write(out.Pending().substr(0, allowed));
    if (wrote > 0) {
      pace.Spend(static_cast<std::size_t>(wrote));
      out.Consume(static_cast<std::size_t>(wrote));
      tnc.TopUp();
    } else if (wrote < 0 && errno == EINTR) {
      continue;
    } else {
      return wrote < 0 && errno == EAGAIN;
    }
  }
  return true;
}

// Takes what the host has sent, as far as the pacing allows; false when the master hung up.
bool ReadHost(PseudoTerminal& pty, SimulatedTnc& tnc, ByteLog& log, const Moment& now,
              Pacer& pace) {
  static char buffer[kReadSize];
  for (;;) {
    const std::size_t allowed = std::min(sizeof buffer, pace.Allowance(now.steady));
    if (allowed == 0) return true;
    const ssize_t got = pty.Read(buffer, allowed);
    if (got > 0) {
      pace.Spend(static_cast<std::size_t>(got));
      const std::string_view bytes(buffer, static_cast<std::size_t>(got));
      log.Append(bytes);
      tnc.Receive(bytes, now);
    } else if (got < 0 && errno == EINTR) {
      continue;
    } else {
      return got < 0 && errno == EAGAIN;
    }
  }
}

std::optional<SteadyTime> Earliest(std::optional<SteadyTime> a, std::optional<SteadyTime> b) {
  if (!a) return b;
  if (!b) return a;
  return std::min(*a, *b);
}

}  // namespace

int TimeoutMs(SteadyTime now, std::optional<SteadyTime> timer, std::optional<SteadyTime> pause) {
  const std::optional<SteadyTime> wake = Earliest(timer, pause);
  if (!wake) return -1;
  if (*wake <= now) return 0;
  // Rounded up, so the loop does not wake a moment early and go round with nothing to do.
  const auto wait = std::chrono::ceil<milliseconds>(*wake - now).count();
  return wait > 60000 ? 60000 : static_cast<int>(wait);
}

namespace {

// A device pulled out takes the host's session with it; one plugged in is a new device.
bool Replug(int signal, PseudoTerminal& pty, DeviceAnnouncer& announcer, SimulatedTnc& tnc) {
  if (signal == SIGUSR1 && pty.IsOpen()) {
    announcer.Withdraw();
    pty.Close();
    tnc.HostClosed();
  } else if (signal == SIGUSR2 && !pty.IsOpen()) {
    std::string error;
    if (!pty.Open(error) || !announcer.Announce(pty.SlavePath(), error)) {
      std::fprintf(stderr, "toblix-tncsim: %s\n", error.c_str());
      return false;
    }
  }
  return true;
}

}  // namespace

int RunEventLoop(PseudoTerminal& pty, DeviceAnnouncer& announcer, SimulatedTnc& tnc, ByteLog& log,
                 int signalFd, std::size_t bytesPerSecond) {
  std::optional<SteadyTime> pausedUntil;
  Pacer toHost(bytesPerSecond);
  Pacer fromHost(bytesPerSecond);
  for (;;) {
    if (!pty.IsOpen()) {
      pausedUntil.reset();
    } else if (!pausedUntil) {
      tnc.TopUp();
      if (!FlushOutput(pty, tnc, toHost)) {
        pausedUntil = std::chrono::steady_clock::now() + kHangUpPause;
      }
    }
    const SteadyTime before = std::chrono::steady_clock::now();
    // A direction out of allowance is not polled; the loop wakes when it has some again.
    const std::optional<SteadyTime> readAt = fromHost.NextAllowed(before);
    const std::optional<SteadyTime> writeAt =
        tnc.Output().Empty() ? std::nullopt : toHost.NextAllowed(before);
    pollfd fds[3] = {{signalFd, POLLIN, 0}, {pty.CloseWatchFd(), POLLIN, 0}, {-1, 0, 0}};
    if (!pausedUntil && pty.IsOpen()) {
      fds[2].fd = pty.MasterFd();
      fds[2].events = static_cast<short>((readAt ? 0 : POLLIN) |
                                         (tnc.Output().Empty() || writeAt ? 0 : POLLOUT));
    }
    const int timeout =
        TimeoutMs(before, Earliest(tnc.NextTimer(), Earliest(readAt, writeAt)), pausedUntil);
    if (poll(fds, 3, timeout) < 0 && errno != EINTR) return 1;
    if (fds[0].revents & POLLIN) {
      signalfd_siginfo info;
      if (read(signalFd, &info, sizeof info) == sizeof info &&
          (info.ssi_signo == SIGUSR1 || info.ssi_signo == SIGUSR2)) {
        if (!Replug(static_cast<int>(info.ssi_signo), pty, announcer, tnc)) return 1;
        continue;
      }
      return 0;
    }
    const Moment now = Now();
    if (pausedUntil && now.steady >= *pausedUntil) pausedUntil.reset();
    // Closes before reads: should the host already be back and talking, its new session's
    // first bytes must meet the reset TNC, and the flush must not drop the answer to them.
    if ((fds[1].revents & POLLIN) && pty.TakeHostCloses()) {
      pty.ForgetHost();
      tnc.HostClosed();
    }
    if (fds[2].revents & POLLIN) {
      if (!ReadHost(pty, tnc, log, now, fromHost)) pausedUntil = now.steady + kHangUpPause;
    } else if (fds[2].revents & (POLLHUP | POLLERR)) {
      pausedUntil = now.steady + kHangUpPause;
    }
    if (const auto due = tnc.NextTimer(); due && now.steady >= *due) {
      tnc.Tick(now, pty.HostKeepingUp());
    }
  }
}

}  // namespace toblix::tncsim
