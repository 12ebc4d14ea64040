// The master descriptor is non-blocking: output goes out as far as the pseudo-terminal takes
// it and the rest waits for POLLOUT. Should the master ever report a hang-up, it is left out
// of the poll set for a short pause rather than polled again at once.
#include "tools/tncsim/event_loop.hpp"

#include <poll.h>
#include <sys/signalfd.h>
#include <unistd.h>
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

// Writes what the pseudo-terminal takes; false when the master hung up.
bool FlushOutput(PseudoTerminal& pty, SimulatedTnc& tnc) {
  OutputQueue& out = tnc.Output();
  while (!out.Empty()) {
    const ssize_t wrote = pty.Write(out.Pending());
    if (wrote > 0) {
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

// Takes everything the host has sent; false when the master hung up.
bool ReadHost(PseudoTerminal& pty, SimulatedTnc& tnc, ByteLog& log, const Moment& now) {
  static char buffer[kReadSize];
  for (;;) {
    const ssize_t got = pty.Read(buffer, sizeof buffer);
    if (got > 0) {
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

}  // namespace

int TimeoutMs(SteadyTime now, std::optional<SteadyTime> timer, std::optional<SteadyTime> pause) {
  std::optional<SteadyTime> wake = timer;
  if (pause && (!wake || *pause < *wake)) wake = pause;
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
      std::fprintf(stderr, "tncsim: %s\n", error.c_str());
      return false;
    }
  }
  return true;
}

}  // namespace

int RunEventLoop(PseudoTerminal& pty, DeviceAnnouncer& announcer, SimulatedTnc& tnc, ByteLog& log,
                 int signalFd) {
  std::optional<SteadyTime> pausedUntil;
  for (;;) {
    if (!pty.IsOpen()) {
      pausedUntil.reset();
    } else if (!pausedUntil) {
      tnc.TopUp();
      if (!FlushOutput(pty, tnc)) pausedUntil = std::chrono::steady_clock::now() + kHangUpPause;
    }
    pollfd fds[3] = {{signalFd, POLLIN, 0}, {pty.CloseWatchFd(), POLLIN, 0}, {-1, 0, 0}};
    if (!pausedUntil && pty.IsOpen()) {
      fds[2].fd = pty.MasterFd();
      fds[2].events = static_cast<short>(POLLIN | (tnc.Output().Empty() ? 0 : POLLOUT));
    }
    const int timeout = TimeoutMs(std::chrono::steady_clock::now(), tnc.NextTimer(), pausedUntil);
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
      if (!ReadHost(pty, tnc, log, now)) pausedUntil = now.steady + kHangUpPause;
    } else if (fds[2].revents & (POLLHUP | POLLERR)) {
      pausedUntil = now.steady + kHangUpPause;
    }
    if (const auto due = tnc.NextTimer(); due && now.steady >= *due) {
      tnc.Tick(now, pty.HostKeepingUp());
    }
  }
}

}  // namespace toblix::tncsim
