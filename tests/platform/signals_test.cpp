// The program's signal handling, each case in a child process of its own (the handlers are
// process-wide): what ends the program in an orderly way is only recorded, write faults fail
// where they happen, and a crash, or an orderly end that stalls, still releases the port's
// lock, puts the terminal back and ends by the signal itself.
#include "platform/signals.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace toblix::platform {
namespace {

namespace fs = std::filesystem;

constexpr char kRestoreBytes[] = "\033[0m\033[?1049l";

// Runs body in a child process; gives its wait status.
int RunInChild(const std::function<int()>& body) {
  const pid_t pid = fork();
  if (pid == 0) {
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);  // the crash cases leave no core file behind
    _exit(body());
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
  return status;
}

std::string LockText(pid_t pid) {
  char text[16];
  std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(pid));
  return text;
}

std::string ReadAvailable(int fd) {
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  std::string out;
  char buffer[4096];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0)
    out.append(buffer, static_cast<std::size_t>(n));
  return out;
}

class SignalsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::temp_directory_path() /
           ("toblix-signals-" + std::to_string(getpid()) + "-" + test->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    lock_ = (dir_ / "LCK..ttyS0").string();
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path dir_;
  std::string lock_;
};

TEST_F(SignalsTest, EndingSignalsAreRecordedOnceAndWakeTheWaits) {
  for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGPWR,
                  SIGRTMIN, SIGRTMAX}) {
    SCOPED_TRACE(sig);
    const int status = RunInChild([sig] {
      InstallSignalHandlers({.orderlyGrace = 60'000});
      pollfd wake{TerminationFd(), POLLIN, 0};
      if (TerminationRequest() != 0 || poll(&wake, 1, 0) != 0) return 2;
      raise(sig);
      raise(sig == SIGTERM ? SIGHUP : SIGTERM);  // a second one changes nothing
      if (TerminationRequest() != sig) return 3;
      if (poll(&wake, 1, 0) != 1 || poll(&wake, 1, 0) != 1) return 4;  // and stays readable
      return 0;
    });
    EXPECT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
}

TEST_F(SignalsTest, WritesToAGonePipeOrPastTheSizeLimitFailWhereTheyHappen) {
  const std::string file = (dir_ / "big").string();
  const int status = RunInChild([&file] {
    InstallSignalHandlers();
    int fds[2];
    if (pipe(fds) != 0) return 2;
    close(fds[0]);
    if (write(fds[1], "x", 1) != -1 || errno != EPIPE) return 3;
    const rlimit limit{1, 1};
    setrlimit(RLIMIT_FSIZE, &limit);
    const int fd = open(file.c_str(), O_WRONLY | O_CREAT, 0600);
    if (write(fd, "xy", 2) != 1 || write(fd, "y", 1) != -1 || errno != EFBIG) return 4;
    return 0;
  });
  EXPECT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Standard input is a pseudo-terminal left raw by the "program", standard output a pipe: after
// the crash the modes registered are back, the restore bytes were written, our lock is gone.
TEST_F(SignalsTest, CrashSignalsReleaseThePortRestoreTheTerminalAndStillEnd) {
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGQUIT, SIGTRAP, SIGSYS, SIGXCPU}) {
    SCOPED_TRACE(sig);
    int master = -1;
    int slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    termios shell{};
    tcgetattr(slave, &shell);
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    const int status = RunInChild([&] {
      InstallSignalHandlers();
      dup2(slave, STDIN_FILENO);
      dup2(out[1], STDOUT_FILENO);
      std::ofstream(lock_) << LockText(getpid());
      SetPortRelease(master, lock_);
      SetTerminalRestore(kRestoreBytes, shell, false);
      termios raw = shell;
      cfmakeraw(&raw);
      tcsetattr(STDIN_FILENO, TCSANOW, &raw);
      raise(sig);
      return 3;
    });
    close(out[1]);
    EXPECT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), sig);
    EXPECT_FALSE(fs::exists(lock_));
    EXPECT_EQ(ReadAvailable(out[0]), kRestoreBytes);
    termios after{};
    tcgetattr(slave, &after);
    EXPECT_EQ(after.c_lflag, shell.c_lflag);
    EXPECT_EQ(after.c_iflag, shell.c_iflag);
    close(out[0]);
    close(master);
    close(slave);
  }
}

TEST_F(SignalsTest, ALockThatAnotherProgramHoldsStays) {
  std::ofstream(lock_) << LockText(1);
  const int status = RunInChild([this] {
    InstallSignalHandlers();
    SetPortRelease(-1, lock_);
    raise(SIGABRT);
    return 3;
  });
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_TRUE(fs::exists(lock_));
}

// The orderly end hangs writing to a terminal that reads nothing: the watchdog still releases
// the lock and ends the program by the signal, and its own restore gives up instead of hanging.
TEST_F(SignalsTest, AnOrderlyEndThatStallsIsEndedByTheSignalAnyway) {
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  const int status = RunInChild([&] {
    InstallSignalHandlers({.orderlyGrace = 0, .restoreLimit = 0});
    dup2(out[1], STDOUT_FILENO);
    fcntl(STDOUT_FILENO, F_SETFL, O_NONBLOCK);
    const std::string block(4096, 'x');
    while (write(STDOUT_FILENO, block.data(), block.size()) > 0) {
    }
    fcntl(STDOUT_FILENO, F_SETFL, 0);
    std::ofstream(lock_) << LockText(getpid());
    SetPortRelease(-1, lock_);
    termios modes{};
    SetTerminalRestore(kRestoreBytes, modes, false);
    raise(SIGTERM);
    for (;;) {
      if (write(STDOUT_FILENO, block.data(), block.size()) < 0 && errno != EINTR) return 3;
    }
  });
  close(out[1]);
  close(out[0]);
  EXPECT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  EXPECT_FALSE(fs::exists(lock_));
}

TEST_F(SignalsTest, AClosedPortIsNotTouched) {
  std::ofstream(lock_) << LockText(0);  // rewritten by the child with its own PID
  const int status = RunInChild([this] {
    InstallSignalHandlers();
    std::ofstream(lock_) << LockText(getpid());
    SetPortRelease(-1, lock_);
    ClearPortRelease();
    raise(SIGSEGV);
    return 3;
  });
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_TRUE(fs::exists(lock_)) << "a lock the line no longer holds is another's to remove";
}

}  // namespace
}  // namespace toblix::platform
