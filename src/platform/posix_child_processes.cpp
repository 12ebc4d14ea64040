// PosixChildProcesses: an exec failure travels back through a close-on-exec pipe, so "could
// not be started" is told apart from a program that ran and exited with status 127.
#include "platform/posix_child_processes.hpp"

#include <fcntl.h>
#include <linux/close_range.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <system_error>
#include <thread>

#include "platform/signals.hpp"
#include "platform/thread_support.hpp"

namespace toblix::platform {
namespace {

constexpr int kExecFailed = 127;
constexpr int kSignalStatusBase = 128;
constexpr int kFallbackHighestFd = 65535;
// How long a child may take to end after Toblix, being ended itself, has hung it up; well
// inside the time the program's orderly end is given.
constexpr int kHangUpGraceMs = 200;

// Whether Toblix holds the terminal as its foreground job, so that the terminal can be
// passed to the child and taken back.
bool OwnsTerminal() {
  return isatty(STDIN_FILENO) && tcgetpgrp(STDIN_FILENO) == getpgrp();
}

// Takes the terminal for process group pgid. Toblix is a background job while the child holds
// the terminal, and would be stopped by SIGTTOU for asking for it back unless that is blocked.
void GiveTerminalTo(pid_t pgid) {
  sigset_t ttou, previous;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  pthread_sigmask(SIG_BLOCK, &ttou, &previous);
  tcsetpgrp(STDIN_FILENO, pgid);
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

// The C library refuses to change the signals it keeps for its own threads (32 and 33), yet
// they stay ignored across exec when whatever started Toblix spawned it so, as GNU make does.
// The kernel's own call sets them back: its record, all zeros, is the default action with no
// flags and an empty mask on every architecture.
void ResetReservedSignal(int sig) {
  unsigned long record[8] = {};
  syscall(SYS_rt_sigaction, sig, record, nullptr, (NSIG - 1) / 8);
}

// Between fork and exec only async-signal-safe calls.
[[noreturn]] void StartChild(char* const* argv, int reportFd, bool foreground) {
  // A process group of its own in any case, so an end of Toblix can hang up everything the
  // child started.
  setpgid(0, 0);
  if (foreground) {
    sigset_t ttou;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    sigprocmask(SIG_BLOCK, &ttou, nullptr);
    tcsetpgrp(STDIN_FILENO, getpid());
  }
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sig == SIGKILL || sig == SIGSTOP) continue;
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    if (sigaction(sig, &action, nullptr) != 0) ResetReservedSignal(sig);
  }
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  // Descriptors are close-on-exec everywhere in Toblix; this also shuts any that a library
  // left open. The report pipe is moved out of the way first and keeps its close-on-exec.
  if (reportFd != 3) {
    dup3(reportFd, 3, O_CLOEXEC);
    reportFd = 3;
  }
  if (syscall(SYS_close_range, 4U, UINT_MAX, 0U) != 0) {
    for (int fd = 4; fd <= kFallbackHighestFd; ++fd)
      close(fd);
  }
  execvp(argv[0], argv);
  const int error = errno;
  [[maybe_unused]] ssize_t n = write(reportFd, &error, sizeof error);
  _exit(kExecFailed);
}

// While the child runs, an end of Toblix (a signal, its terminal closed) is passed on to it as
// a hang-up, as a shell does for its jobs, so the child does not outlive Toblix holding the
// terminal. A child that ignores the hang-up is killed. The watch is a thread of its own because
// the wait for the child cannot also watch for the end; it must be stopped before the child is
// collected, while its process ID cannot yet be reused.
class HangUpOnEnd {
 public:
  explicit HangUpOnEnd(pid_t target) : target_(target) {
    if (pipe2(stop_, O_CLOEXEC) != 0) return;
    SignalsBlocked blocked;  // the program's threads take the signals
    try {
      watch_ = std::thread([this] { Watch(); });
    } catch (const std::system_error&) {
      // No thread to be had: the child runs all the same, only an end of Toblix meanwhile is
      // not passed on to it.
    }
  }
  HangUpOnEnd(const HangUpOnEnd&) = delete;
  HangUpOnEnd& operator=(const HangUpOnEnd&) = delete;
  ~HangUpOnEnd() {
    if (watch_.joinable()) {
      const char stop = 0;
      [[maybe_unused]] ssize_t n = write(stop_[1], &stop, 1);
      watch_.join();
    }
    for (int fd : stop_)
      if (fd >= 0) close(fd);
  }

 private:
  void Watch() {
    pollfd fds[2] = {{TerminationFd(), POLLIN, 0}, {stop_[0], POLLIN, 0}};
    while (poll(fds, 2, -1) < 0 && errno == EINTR) {
    }
    if (fds[1].revents != 0) return;
    kill(target_, SIGHUP);
    kill(target_, SIGCONT);
    int ready;
    do {
      ready = poll(&fds[1], 1, kHangUpGraceMs);
    } while (ready < 0 && errno == EINTR);
    if (ready == 0) kill(target_, SIGKILL);
  }

  pid_t target_;  // the child's process group, negative
  int stop_[2] = {-1, -1};
  std::thread watch_;
};

int StatusOf(int waitStatus) {
  if (WIFSIGNALED(waitStatus)) return kSignalStatusBase + WTERMSIG(waitStatus);
  return WEXITSTATUS(waitStatus);
}

}  // namespace

session::ChildOutcome PosixChildProcesses::RunInForeground(const std::string& program,
                                                           const std::vector<std::string>& args) {
  std::vector<std::string> words{program};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& word : words)
    argv.push_back(word.data());
  argv.push_back(nullptr);

  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return {};
  const bool foreground = OwnsTerminal();
  const pid_t pid = fork();
  if (pid < 0) {
    close(report[0]);
    close(report[1]);
    return {};
  }
  if (pid == 0) {
    close(report[0]);
    StartChild(argv.data(), report[1], foreground);
  }
  close(report[1]);
  setpgid(pid, pid);  // also here, so the group exists whichever of the two runs first
  if (foreground) GiveTerminalTo(pid);

  int execError = 0;
  ssize_t got;
  do {
    got = read(report[0], &execError, sizeof execError);
  } while (got < 0 && errno == EINTR);
  close(report[0]);

  int waitStatus = 0;
  {
    HangUpOnEnd hangUp(-pid);
    // Waited for without being collected, so the watch can still signal the child safely.
    for (;;) {
      siginfo_t info{};
      if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WSTOPPED | WNOWAIT) != 0) {
        if (errno == EINTR) continue;
        break;
      }
      if (info.si_code == CLD_STOPPED) {
        waitpid(pid, &waitStatus, WUNTRACED | WNOHANG);  // the stop is taken, the child resumed
        if (foreground) GiveTerminalTo(pid);
        kill(-pid, SIGCONT);
        continue;
      }
      break;
    }
  }
  while (waitpid(pid, &waitStatus, 0) < 0 && errno == EINTR) {
  }
  if (foreground) GiveTerminalTo(getpgrp());

  session::ChildOutcome outcome;
  outcome.started = got != static_cast<ssize_t>(sizeof execError);
  outcome.status = outcome.started ? StatusOf(waitStatus) : 0;
  return outcome;
}

}  // namespace toblix::platform
