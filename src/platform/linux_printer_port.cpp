#include "platform/linux_printer_port.hpp"

#include <fcntl.h>
#include <linux/lp.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <iterator>
#include <span>
#include <string_view>
#include <thread>

extern char** environ;

namespace toblix::platform {

namespace {

// How long the program, when it ends, waits for a printing command to take the rest of its
// input; a spooler that needs longer goes on by itself.
constexpr auto kCommandFinishTime = std::chrono::seconds(3);
// How long a closing printer is given for what it still holds, and how long it may take
// nothing of it before the rest is dropped.
constexpr auto kCloseDrainTime = std::chrono::seconds(2);
constexpr long kStallPollMs = 200;

bool StartsWith(const std::string& text, std::string_view prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// The PC's ready: not busy, selected, paper present and no fault. The driver's status
// register has busy inverted and the fault line active low.
bool StatusReady(int status) {
  return (status & LP_PBUSY) != 0 && (status & LP_PSELECD) != 0 && (status & LP_POUTPA) == 0 &&
         (status & LP_PERRORP) != 0;
}

// Writes what the printer takes now; a reader that has gone makes it fail with EPIPE rather
// than end the program. SIGPIPE is held back for the write and a pending one taken, so the
// program's own handling of signals stays as it is.
ssize_t WriteSome(int fd, std::span<const std::uint8_t> bytes) {
  sigset_t pipeSignal;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  sigset_t old;
  pthread_sigmask(SIG_BLOCK, &pipeSignal, &old);
  ssize_t n;
  do {
    n = write(fd, bytes.data(), bytes.size());
  } while (n < 0 && errno == EINTR);
  const int error = errno;
  if (n < 0 && error == EPIPE) {
    const timespec now{0, 0};
    sigtimedwait(&pipeSignal, nullptr, &now);
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  errno = error;
  return n;
}

bool IsProgramFile(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// Whether the command's program can be started, as far as can be told before the shell runs
// it: the shell itself always starts, so a misspelt spooler would otherwise only show as a
// printer gone off line at the first byte. Only a plain first word is looked up; a builtin, a
// reserved word, an assignment or shell syntax is left to the shell.
bool CommandCanStart(std::string_view command) {
  static constexpr std::string_view kShellOwn[] = {
      "!",      "{",     "}",    ":",        ".",        "[",     "alias",  "bg",
      "break",  "case",  "cd",   "command",  "continue", "do",    "done",   "echo",
      "elif",   "else",  "esac", "eval",     "exec",     "exit",  "export", "false",
      "fg",     "fi",    "for",  "getopts",  "hash",     "if",    "jobs",   "kill",
      "printf", "pwd",   "read", "readonly", "return",   "set",   "shift",  "test",
      "then",   "times", "trap", "true",     "type",     "umask", "wait"};
  const std::size_t start = command.find_first_not_of(" \t");
  if (start == std::string_view::npos) return false;  // nothing to run
  const std::size_t end = command.find_first_of(" \t", start);
  const std::string_view word = command.substr(start, end - start);
  if (word.find_first_of("=;&|<>()$`'\"\\*?[]#~{}!") != std::string_view::npos) return true;
  if (std::ranges::find(kShellOwn, word) != std::end(kShellOwn)) return true;
  if (word.find('/') != std::string_view::npos) return IsProgramFile(std::string(word));
  const char* path = std::getenv("PATH");
  std::string_view folders = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  for (;;) {
    const std::size_t colon = folders.find(':');
    const std::string_view folder = folders.substr(0, colon);
    const std::string candidate =
        (folder.empty() ? std::string(".") : std::string(folder)) + "/" + std::string(word);
    if (IsProgramFile(candidate)) return true;
    if (colon == std::string_view::npos) return false;
    folders.remove_prefix(colon + 1);
  }
}

int WriteResult(int error) {
  return error == ENOSPC ? printer::kOutOfPaper : printer::kPrinterOffLine;
}

}  // namespace

std::string PrinterTargetFromEnvironment() {
  const char* lpt1 = std::getenv("TOBLIX_LPT1");
  return lpt1 != nullptr && *lpt1 != '\0' ? lpt1 : kDefaultPrinter;
}

LinuxPrinterPort::LinuxPrinterPort(std::string target) : target_(std::move(target)) {}

LinuxPrinterPort::~LinuxPrinterPort() {
  Close();
  ReapCommands(true);
}

bool LinuxPrinterPort::Open() {
  Close();
  ReapCommands(false);
  if (StartsWith(target_, "|")) return StartCommand(target_.substr(1));
  struct stat st {};
  if (stat(target_.c_str(), &st) == 0) {
    if (S_ISCHR(st.st_mode)) return OpenDevice(target_);
    if (S_ISREG(st.st_mode) || S_ISFIFO(st.st_mode)) return OpenFile(target_);
    return false;  // a folder, a socket or a disk is no printer
  }
  // A missing device is a printer that is not there; any other missing path is a file to
  // print into.
  if (errno != ENOENT || StartsWith(target_, "/dev/")) return false;
  return OpenFile(target_);
}

bool LinuxPrinterPort::OpenDevice(const std::string& path) {
  // Opened, and written, without waiting: the driver may otherwise block until the printer
  // comes on line.
  fd_ = open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (fd_ < 0) return false;
  // Report a fault instead of retrying for ever, so a write that cannot finish says why.
  ioctl(fd_, LPABORT, 1);
  kind_ = Kind::kDevice;
  return true;
}

bool LinuxPrinterPort::OpenFile(const std::string& path) {
  // A pipe without a reader refuses at once rather than blocking the session, and one whose
  // reader is slow holds the bytes it does not take.
  fd_ = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOCTTY | O_CLOEXEC | O_NONBLOCK, 0666);
  if (fd_ < 0) return false;
  kind_ = Kind::kFile;
  return true;
}

// The command is the operator's own setting and is run by the shell as written. It gets the
// printout on its standard input, nothing of the screen: its output and errors go nowhere,
// and it runs in a process group of its own with the signals a shell expects.
bool LinuxPrinterPort::StartCommand(const std::string& command) {
  if (!CommandCanStart(command)) return false;
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return false;
  fcntl(pipeFds[1], F_SETFL, O_NONBLOCK);  // only our end: the command reads as it likes

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[0], STDIN_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t all;
  sigfillset(&all);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);

  const char* shell = "/bin/sh";
  char* argv[] = {const_cast<char*>("sh"), const_cast<char*>("-c"),
                  const_cast<char*>(command.c_str()), nullptr};
  pid_t pid = -1;
  const int failed = posix_spawn(&pid, shell, &actions, &attributes, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  close(pipeFds[0]);
  if (failed != 0) {
    close(pipeFds[1]);
    return false;
  }
  fd_ = pipeFds[1];
  command_ = pid;
  kind_ = Kind::kCommand;
  return true;
}

bool LinuxPrinterPort::Ready() {
  switch (kind_) {
    case Kind::kNone:
      return false;
    case Kind::kFile:
      return true;
    case Kind::kCommand: {
      int status = 0;
      if (waitpid(command_, &status, WNOHANG) == 0) return true;
      command_ = -1;  // it has ended (or was collected): no one reads the printout
      return false;
    }
    case Kind::kDevice: {
      int status = 0;
      if (ioctl(fd_, LPGETSTATUS, &status) == 0) return StatusReady(status);
      // A character device that cannot tell its status (not a parallel port) takes what comes.
      return errno == ENOTTY || errno == EINVAL;
    }
  }
  return false;
}

int LinuxPrinterPort::WriteByte(std::uint8_t b) {
  if (fd_ < 0) return printer::kPrinterOffLine;
  if (Held() >= kPrinterHoldLimit) {
    const int result = HandOn();
    if (result != printer::kPrinterOk) return result;
    if (Held() >= kPrinterHoldLimit) return printer::kPrinterBusy;
  }
  held_.push_back(b);
  return HandOn();
}

int LinuxPrinterPort::HandOn() {
  while (Held() > 0) {
    const ssize_t n = WriteSome(fd_, std::span(held_).subspan(heldFrom_));
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    // A command that has ended gives EPIPE, which is off line.
    if (n < 0) return WriteResult(errno);
    if (n == 0) return printer::kPrinterOffLine;
    heldFrom_ += static_cast<std::size_t>(n);
    taken_ += static_cast<std::uint64_t>(n);
  }
  if (heldFrom_ == held_.size()) {
    held_.clear();
    heldFrom_ = 0;
  } else if (heldFrom_ >= kPrinterHoldLimit / 2) {
    held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(heldFrom_));
    heldFrom_ = 0;
  }
  return printer::kPrinterOk;
}

// A printer that keeps taking bytes gets what is held, for a short while; one that has stopped
// loses it, so stopping the echo never hangs the session.
void LinuxPrinterPort::DrainBeforeClose() {
  const auto deadline = std::chrono::steady_clock::now() + kCloseDrainTime;
  while (Held() > 0 && HandOn() == printer::kPrinterOk && Held() > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return;
    pollfd out{fd_, POLLOUT, 0};
    const int ready = poll(&out, 1, static_cast<int>(std::min<long>(left.count(), kStallPollMs)));
    if (ready == 0) return;
    if (ready < 0 && errno != EINTR) return;
  }
}

void LinuxPrinterPort::Close() {
  if (fd_ >= 0) DrainBeforeClose();
  held_.clear();
  heldFrom_ = 0;
  taken_ = 0;
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  if (command_ > 0) finishing_.push_back(command_);
  command_ = -1;
  kind_ = Kind::kNone;
  ReapCommands(false);
}

void LinuxPrinterPort::ReapCommands(bool wait) {
  const auto deadline = std::chrono::steady_clock::now() + kCommandFinishTime;
  for (;;) {
    std::erase_if(finishing_, [](pid_t pid) {
      int status = 0;
      const pid_t r = waitpid(pid, &status, WNOHANG);
      return r == pid || (r < 0 && errno == ECHILD);
    });
    if (!wait || finishing_.empty() || std::chrono::steady_clock::now() >= deadline) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace toblix::platform
