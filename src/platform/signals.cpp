// The signal handlers and the emergency end. Everything a handler or the watchdog touches is
// static storage written before it can be read (a flag published last), and every call it
// makes is async-signal-safe: no lock, no allocation, no stdio.
#include "platform/signals.hpp"

#include <fcntl.h>
#include <linux/kd.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <system_error>
#include <thread>

#include "base/line_path.hpp"

namespace toblix::platform {
namespace {

// Asynchronous signals whose default ends the program: the orderly end.
const int kEndingSignals[] = {SIGTERM,   SIGHUP,  SIGINT,    SIGUSR1, SIGUSR2, SIGALRM,
                              SIGVTALRM, SIGPROF, SIGSTKFLT, SIGIO,   SIGPWR};
// Signals that mean the program itself went wrong, or that dump core: the emergency end.
const int kCrashSignals[] = {SIGSEGV, SIGBUS,  SIGFPE, SIGILL, SIGABRT,
                             SIGQUIT, SIGTRAP, SIGSYS, SIGXCPU};
// Small enough for a tty's output buffer to take whole once it reports room.
constexpr std::size_t kRestoreChunk = 64;
constexpr std::size_t kMaxRestoreBytes = 512;
constexpr std::size_t kMaxLockPath = 4096;

struct TerminalRecord {
  std::atomic<bool> active{false};
  char bytes[kMaxRestoreBytes]{};
  std::size_t length = 0;
  termios modes{};
  bool console = false;
};

struct PortRecord {
  std::atomic<int> fd{-1};
  std::atomic<bool> hasLock{false};
  char lockPath[kMaxLockPath]{};
};

struct SignalState {
  std::atomic<int> requested{0};
  std::atomic<Millis> heldUntil{0};  // the emergency end comes no earlier than this
  int wakePipe[2] = {-1, -1};        // read end polled by the waits, never drained
  int watchPipe[2] = {-1, -1};       // wakes the watchdog
  SignalTimings timings;
  TerminalRecord terminal;
  PortRecord port;
};
SignalState g_state;

static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "the handlers need lock-free atomics");

TOBLIX_LINE_PATH Millis NowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<Millis>(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

void WriteByte(int fd) {
  const char byte = 0;
  [[maybe_unused]] ssize_t n = write(fd, &byte, 1);
}

// The PID in an HDB lock file (ten right-aligned digits), 0 when there is none.
long LockPid(const char* path) {
  const int fd = open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return 0;
  struct stat st {};
  char text[32];
  ssize_t n = -1;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) n = read(fd, text, sizeof text);
  close(fd);
  long pid = 0;
  ssize_t i = 0;
  while (i < n && text[i] == ' ')
    ++i;
  for (; i < n && text[i] >= '0' && text[i] <= '9' && pid < 100'000'000'000; ++i)
    pid = pid * 10 + (text[i] - '0');
  return pid;
}

void ReleasePort() {
  PortRecord& port = g_state.port;
  const int fd = port.fd.exchange(-1);
  if (fd >= 0) {
    const int lines = TIOCM_DTR | TIOCM_RTS;
    ioctl(fd, TIOCMBIC, &lines);
  }
  // Should another program have taken the lock from us meanwhile, its lock stays.
  if (port.hasLock.exchange(false) && LockPid(port.lockPath) == getpid()) unlink(port.lockPath);
}

// Writes the restore bytes as far as the terminal takes them before the limit.
void WriteWithoutBlocking(const char* bytes, std::size_t length, Millis limit) {
  const Millis deadline = NowMs() + limit;
  while (length > 0) {
    pollfd out{STDOUT_FILENO, POLLOUT, 0};
    const Millis left = std::max<Millis>(0, deadline - NowMs());
    const int ready = poll(&out, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0 || (out.revents & POLLOUT) == 0) return;
    const ssize_t n = write(STDOUT_FILENO, bytes, std::min(length, kRestoreChunk));
    if (n < 0 && errno != EINTR && errno != EAGAIN) return;
    if (n > 0) {
      bytes += n;
      length -= static_cast<std::size_t>(n);
    }
  }
}

void RestoreTerminal() {
  TerminalRecord& terminal = g_state.terminal;
  if (!terminal.active.exchange(false)) return;
  if (terminal.console) ioctl(STDIN_FILENO, KIOCSOUND, 0);
  WriteWithoutBlocking(terminal.bytes, terminal.length, g_state.timings.restoreLimit);
  tcsetattr(STDIN_FILENO, TCSANOW, &terminal.modes);
}

[[noreturn]] void EmergencyEnd(int sig) {
  ReleasePort();
  RestoreTerminal();
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(sig, &action, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, sig);
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  raise(sig);
  _exit(128 + sig);  // a signal whose default did not end us after all
}

void OnEndingSignal(int sig) {
  const int saved = errno;
  RequestTermination(sig);
  errno = saved;
}

void OnCrashSignal(int sig) {
  EmergencyEnd(sig);
}

// Waits for a termination request, gives the orderly end its time, then ends the program.
void Watchdog() {
  char byte = 0;
  while (read(g_state.watchPipe[0], &byte, 1) < 0 && errno == EINTR) {
  }
  const Millis until = NowMs() + g_state.timings.orderlyGrace;
  for (Millis left; (left = std::max(until, g_state.heldUntil.load()) - NowMs()) > 0;)
    poll(nullptr, 0, static_cast<int>(left));
  EmergencyEnd(g_state.requested.load());
}

void Install(int sig, void (*handler)(int), int flags) {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_flags = flags;
  sigfillset(&action.sa_mask);  // one handler at a time
  sigaction(sig, &action, nullptr);
}

// A stack of its own for the crash handler, so even a stack overflow gets the terminal back.
void UseAlternateStack() {
  static char stack[64 * 1024];
  stack_t alternate{};
  alternate.ss_sp = stack;
  alternate.ss_size = sizeof stack;
  sigaltstack(&alternate, nullptr);
}

void StartWatchdog() {
  sigset_t all;
  sigset_t previous;
  sigfillset(&all);
  // The watchdog takes no signal: the handlers run on the program's own threads.
  pthread_sigmask(SIG_SETMASK, &all, &previous);
  try {
    std::thread(Watchdog).detach();
  } catch (const std::system_error&) {
    // No thread to be had: the orderly end still works; only the deadline is lost.
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

}  // namespace

void InstallSignalHandlers(SignalTimings timings) {
  static bool installed = false;
  if (installed) return;
  installed = true;
  g_state.timings = timings;
  pipe2(g_state.wakePipe, O_NONBLOCK | O_CLOEXEC);
  pipe2(g_state.watchPipe, O_CLOEXEC);
  fcntl(g_state.watchPipe[1], F_SETFL, O_NONBLOCK);
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  StartWatchdog();
  UseAlternateStack();
  for (int sig : kEndingSignals)
    Install(sig, OnEndingSignal, SA_RESTART);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig)
    Install(sig, OnEndingSignal, SA_RESTART);
  // The default action comes back at once, so a fault inside the handler ends the program.
  for (int sig : kCrashSignals)
    Install(sig, OnCrashSignal, SA_RESETHAND | SA_NODEFER | SA_ONSTACK);
}

TOBLIX_LINE_PATH int TerminationRequest() {
  return g_state.requested.load();
}

int TerminationFd() {
  return g_state.wakePipe[0];
}

void HoldEmergencyEnd(Millis ms) {
  const Millis until = NowMs() + ms + g_state.timings.orderlyGrace;
  Millis held = g_state.heldUntil.load();
  while (held < until && !g_state.heldUntil.compare_exchange_weak(held, until)) {
  }
}

void RequestTermination(int sig) {
  int none = 0;
  if (!g_state.requested.compare_exchange_strong(none, sig)) return;  // the first one counts
  WriteByte(g_state.wakePipe[1]);
  WriteByte(g_state.watchPipe[1]);
}

void SetTerminalRestore(std::string_view bytes, const termios& modes, bool console) {
  TerminalRecord& terminal = g_state.terminal;
  terminal.active.store(false);
  const std::size_t length = std::min(bytes.size(), sizeof terminal.bytes);
  std::memcpy(terminal.bytes, bytes.data(), length);
  terminal.length = length;
  terminal.modes = modes;
  terminal.console = console;
  terminal.active.store(true);
}

void ClearTerminalRestore() {
  g_state.terminal.active.store(false);
}

void SetPortRelease(int fd, std::string_view lockPath) {
  PortRecord& port = g_state.port;
  port.fd.store(-1);
  port.hasLock.store(false);
  if (!lockPath.empty() && lockPath.size() < sizeof port.lockPath) {
    std::memcpy(port.lockPath, lockPath.data(), lockPath.size());
    port.lockPath[lockPath.size()] = '\0';
    port.hasLock.store(true);
  }
  port.fd.store(fd);
}

void ClearPortRelease() {
  g_state.port.fd.store(-1);
  g_state.port.hasLock.store(false);
}

}  // namespace toblix::platform
