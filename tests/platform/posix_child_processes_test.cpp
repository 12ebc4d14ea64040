// Child processes run for real: what they are started with, and what the caller learns of
// how they ended. The terminal hand-over runs on a pseudo-terminal in a process of its own,
// which becomes a session leader with the pty as its controlling terminal.
#include "platform/posix_child_processes.hpp"
#include "platform/signals.hpp"

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace toblix::platform {
namespace {

namespace fs = std::filesystem;

// Runs the program with standard output into a file and returns what it wrote.
std::string OutputOf(PosixChildProcesses& children, const std::string& program,
                     const std::vector<std::string>& args, session::ChildOutcome& outcome) {
  const fs::path file = fs::temp_directory_path() / ("toblix_child_" + std::to_string(getpid()));
  std::fflush(stdout);
  const int saved = dup(STDOUT_FILENO);
  const int out = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  dup2(out, STDOUT_FILENO);
  close(out);
  outcome = children.RunInForeground(program, args);
  dup2(saved, STDOUT_FILENO);
  close(saved);
  std::stringstream text;
  text << std::ifstream(file).rdbuf();
  fs::remove(file);
  return text.str();
}

TEST(PosixChildProcessesTest, MissingProgramIsToldApartFromAnExitStatus) {
  PosixChildProcesses children;
  const struct {
    const char* program;
    std::vector<std::string> args;
    bool started;
    int status;
  } cases[] = {
      {"/nonexistent/toblix-no-such-program", {}, false, 0},
      {"toblix-no-such-program-on-path", {}, false, 0},
      {"/dev/null", {}, false, 0},  // not executable
      {"sh", {"-c", "exit 1"}, true, 1},
      {"sh", {"-c", "exit 127"}, true, 127},
      {"sh", {"-c", "kill -TERM $$"}, true, 128 + SIGTERM},
  };
  for (const auto& c : cases) {
    const session::ChildOutcome outcome = children.RunInForeground(c.program, c.args);
    EXPECT_EQ(outcome.started, c.started) << c.program;
    EXPECT_EQ(outcome.status, c.status) << c.program;
  }
}

// A descriptor left open without close-on-exec, an ignored and a blocked signal: the child
// gets none of them.
TEST(PosixChildProcessesTest, ChildStartsWithOnlyTheStandardDescriptorsAndDefaultSignals) {
  const int leaked = open("/dev/null", O_RDONLY);
  ASSERT_GE(leaked, 3);
  struct sigaction ignore {
  }, previous{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGINT, &ignore, &previous);
  sigset_t usr1, mask;
  sigemptyset(&usr1);
  sigaddset(&usr1, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &usr1, &mask);

  PosixChildProcesses children;
  session::ChildOutcome listed, signals;
  const std::string fds = OutputOf(children, "sh", {"-c", "ls /proc/$$/fd"}, listed);
  const std::string status =
      OutputOf(children, "grep", {"-E", "^Sig(Ign|Blk)", "/proc/self/status"}, signals);

  pthread_sigmask(SIG_SETMASK, &mask, nullptr);
  sigaction(SIGINT, &previous, nullptr);
  close(leaked);
  EXPECT_TRUE(listed.started);
  EXPECT_EQ(fds, "0\n1\n2\n");
  EXPECT_EQ(status, "SigBlk:\t0000000000000000\nSigIgn:\t0000000000000000\n");
}

// With Toblix as the terminal's foreground job, the child holds the terminal while it runs
// and Toblix has it back afterwards without being stopped for taking it.
TEST(PosixChildProcessesTest, ChildIsTheForegroundJobAndTheTerminalComesBack) {
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  EXPECT_EXIT(
      {
        setsid();
        ioctl(slave, TIOCSCTTY, 0);
        dup2(slave, STDIN_FILENO);
        PosixChildProcesses children;
        // The child's process group is the terminal's (fields 5 and 8 of its stat line).
        const session::ChildOutcome outcome = children.RunInForeground(
            "awk", {"{ exit !($5 == $8 && $5 != $4) }", "/proc/self/stat"});
        const bool back = tcgetpgrp(STDIN_FILENO) == getpgrp();
        std::_Exit(outcome.started && outcome.status == 0 && back ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  close(master);
  close(slave);
}

// Toblix being ended while a child runs hangs the child up instead of leaving it holding the
// terminal; one that takes no notice of the hang-up is killed. In a process of its own, since
// the request to end cannot be taken back.
TEST(PosixChildProcessesTest, AnEndOfTheProgramEndsTheChild) {
  EXPECT_EXIT(
      {
        InstallSignalHandlers({.orderlyGrace = 60000});
        RequestTermination(SIGTERM);
        PosixChildProcesses children;
        const session::ChildOutcome hungUp = children.RunInForeground("sleep", {"60"});
        const session::ChildOutcome deaf =
            children.RunInForeground("sh", {"-c", "trap '' HUP; sleep 60"});
        const auto ended = [](const session::ChildOutcome& o) {
          return o.started && (o.status == 128 + SIGHUP || o.status == 128 + SIGKILL);
        };
        std::_Exit(ended(hungUp) && ended(deaf) ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace toblix::platform
