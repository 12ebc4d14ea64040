// NcursesTerminal on a pseudo-terminal: the errors it starts with, raw mode while it lives,
// what reaches the screen, keys and wake-ups, resizing, and the terminal put back on every way
// out. Standard input and output are pointed at the pty's slave side for the duration of each
// case; the master side plays the user's terminal. Nothing here waits on a clock.
#include "platform/ncurses_terminal.hpp"

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

#include "platform/keyboard_protocol.hpp"
#include "platform/signals.hpp"

namespace toblix::platform {
namespace {

using screen::PcKey;
using screen::WaitFor;

// Sets an environment variable for one scope and puts the old value back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// Points standard input and output at fd for one scope.
class ScopedStdio {
 public:
  explicit ScopedStdio(int fd) : in_(dup(STDIN_FILENO)), out_(dup(STDOUT_FILENO)) {
    std::fflush(stdout);
    dup2(fd, STDIN_FILENO);
    dup2(fd, STDOUT_FILENO);
  }
  ~ScopedStdio() {
    std::fflush(stdout);
    dup2(in_, STDIN_FILENO);
    dup2(out_, STDOUT_FILENO);
    close(in_);
    close(out_);
  }

 private:
  int in_, out_;
};

bool SameModes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && a.c_cc[VMIN] == b.c_cc[VMIN] && a.c_cc[VTIME] == b.c_cc[VTIME] &&
         a.c_cc[VINTR] == b.c_cc[VINTR];
}

screen::ScreenImage TestImage() {
  screen::ScreenImage image;
  image.At(1, 1) = {0x01, 0x07};  // ☺
  image.At(2, 1) = {0xC9, 0x1E};  // ╔, yellow on blue
  image.At(80, 25) = {'Z', 0x4F};
  return image;
}

class NcursesTerminalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, &size), 0);
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    tcgetattr(slave_, &before_);
  }
  void TearDown() override {
    close(master_);
    close(slave_);
  }

  // Everything the program has written to the terminal since the last call.
  std::string Output() {
    std::string out;
    char buffer[4096];
    ssize_t n;
    while ((n = read(master_, buffer, sizeof buffer)) > 0)
      out.append(buffer, n);
    return out;
  }
  void Type(const std::string& bytes) {
    ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  void Resize(int columns, int rows) {
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(columns);
    ioctl(master_, TIOCSWINSZ, &size);
    raise(SIGWINCH);  // the kernel signals only the pty's own session
  }

  int master_ = -1;
  int slave_ = -1;
  termios before_{};
  Waker waker_;
  ScopedEnv term_{"TERM", "xterm-256color"};
  ScopedEnv locale_{"LC_ALL", "C.UTF-8"};
  ScopedEnv noColour_{"NO_COLOR", nullptr};
};

TEST_F(NcursesTerminalTest, WithoutATerminalCreateGivesAnError) {
  const int devnull = open("/dev/null", O_RDWR);
  std::string error;
  std::unique_ptr<NcursesTerminal> terminal;
  {
    ScopedStdio stdio(devnull);
    terminal = NcursesTerminal::Create(waker_, error);
  }
  close(devnull);
  EXPECT_EQ(terminal, nullptr);
  EXPECT_NE(error.find("must be a terminal"), std::string::npos) << error;
}

TEST_F(NcursesTerminalTest, UnknownOrMissingTermGivesAnErrorAndLeavesTheTerminalAlone) {
  const struct {
    const char* term;
    const char* says;
  } cases[] = {{"no-such-terminal-x", "\"no-such-terminal-x\" (TERM)"},
               {nullptr, "TERM is not set"},
               {"dumb", "cannot move the cursor"}};
  for (const auto& c : cases) {
    ScopedEnv term("TERM", c.term);
    std::string error;
    std::unique_ptr<NcursesTerminal> terminal;
    {
      ScopedStdio stdio(slave_);
      terminal = NcursesTerminal::Create(waker_, error);
    }
    EXPECT_EQ(terminal, nullptr);
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos);
    EXPECT_EQ(Output(), "");
    termios now{};
    tcgetattr(slave_, &now);
    EXPECT_TRUE(SameModes(now, before_));
  }
}

TEST_F(NcursesTerminalTest, RawWhileAliveAndRestoredAfter) {
  termios during{};
  {
    ScopedStdio stdio(slave_);
    std::string error;
    auto terminal = NcursesTerminal::Create(waker_, error);
    ASSERT_NE(terminal, nullptr) << error;
    tcgetattr(slave_, &during);
  }
  EXPECT_EQ(during.c_lflag & (ISIG | ICANON | IEXTEN | ECHO), 0u);
  EXPECT_EQ(during.c_iflag & (IXON | IXOFF | ICRNL | ISTRIP), 0u);
  EXPECT_EQ(during.c_oflag & OPOST, 0u);  // a frame reaches the terminal in one piece
  termios after{};
  tcgetattr(slave_, &after);
  EXPECT_TRUE(SameModes(after, before_));
  EXPECT_NE(Output().find("\033[?1049l"), std::string::npos);  // the shell's screen is back
}

TEST_F(NcursesTerminalTest, PresentWritesGlyphsAndOnlyWhatChanged) {
  std::string first, repeat, change;
  {
    ScopedStdio stdio(slave_);
    std::string error;
    auto terminal = NcursesTerminal::Create(waker_, error);
    ASSERT_NE(terminal, nullptr) << error;
    screen::ScreenImage image = TestImage();
    const screen::CursorState cursor{5, 3, screen::CursorShape::kBlock};
    terminal->Present(image, cursor);
    first = Output();
    terminal->Present(image, cursor);
    repeat = Output();
    image.At(40, 12) = {0xDB, 0x07};  // █
    terminal->Present(image, cursor);
    change = Output();
  }
  EXPECT_NE(first.find("\u263A"), std::string::npos);
  EXPECT_NE(first.find("\u2554"), std::string::npos);
  EXPECT_NE(first.find("\033[1 q"), std::string::npos) << first;  // block cursor: DECSCUSR
  EXPECT_EQ(repeat, "");
  EXPECT_NE(change.find("\u2588"), std::string::npos);
  EXPECT_LT(change.size(), 80u) << change;  // a move, the cell, a move back
}

TEST_F(NcursesTerminalTest, KeysAndWakeUps) {
  std::vector<std::optional<PcKey>> keys;
  {
    ScopedStdio stdio(slave_);
    std::string error;
    auto terminal = NcursesTerminal::Create(waker_, error);
    ASSERT_NE(terminal, nullptr) << error;
    Type("\033[A\x03\x13");
    terminal->Wait(std::nullopt, WaitFor::kKeyOrWake);
    for (int i = 0; i < 4; ++i)
      keys.push_back(terminal->TakeKey());
    // A wake-up ends either kind of wait; keys that came meanwhile are kept.
    Type("a");
    waker_.Wake();
    terminal->Wait(std::nullopt, WaitFor::kWakeOnly);
    keys.push_back(terminal->TakeKey());
    waker_.Wake();
    terminal->Wait(std::nullopt, WaitFor::kKeyOrWake);
    terminal->Wait(0, WaitFor::kWakeOnly);  // the wake-up was drained: this returns on time
    keys.push_back(terminal->TakeKey());
  }
  const std::vector<std::optional<PcKey>> expected = {PcKey{0, 72}, PcKey{3, 0},   PcKey{19, 0},
                                                      std::nullopt, PcKey{'a', 0}, std::nullopt};
  EXPECT_EQ(keys, expected);
}

// Received bytes that a modal wait leaves in the ring must neither hide the keyboard from it
// (it would never get its key) nor keep ending its sleep (it would spin).
TEST_F(NcursesTerminalTest, PendingWorkEndsTheWaitOnceAndTheKeyboardIsStillRead) {
  std::vector<std::optional<PcKey>> keys;
  {
    ScopedStdio stdio(slave_);
    std::string error;
    auto terminal = NcursesTerminal::Create(waker_, error);
    ASSERT_NE(terminal, nullptr) << error;
    waker_.SetPendingProbe([] { return true; });
    waker_.Notify();  // published while the program was busy
    Type("x");
    terminal->Wait(std::nullopt, WaitFor::kWakeOnly);  // ends for the work, x read on the way
    keys.push_back(terminal->TakeKey());
    Type("y");
    terminal->Wait(std::nullopt, WaitFor::kKeyOrWake);  // the same work: only the key ends it
    keys.push_back(terminal->TakeKey());
    waker_.SetPendingProbe(nullptr);
  }
  const std::vector<std::optional<PcKey>> expected = {PcKey{'x', 0}, PcKey{'y', 0}};
  EXPECT_EQ(keys, expected);
}

// A producer's source watched by the wait itself: a pipe, and what the wait asked of it.
class PipeSource : public DirectSource {
 public:
  PipeSource() { EXPECT_EQ(pipe(fds_), 0); }
  ~PipeSource() {
    close(fds_[0]);
    close(fds_[1]);
  }
  void Put() { EXPECT_EQ(write(fds_[1], "b", 1), 1); }
  DirectFd WatchDirect() override {
    ++watches;
    EXPECT_FALSE(watching_) << "watched twice without an end";
    watching_ = true;
    return {fds_[0], 1};
  }
  bool EndDirect(bool readable) override {
    EXPECT_TRUE(watching_);
    watching_ = false;
    if (!readable) return false;
    if (onReadable) return onReadable();
    char byte = 0;
    return read(fds_[0], &byte, 1) == 1;
  }
  int watches = 0;
  std::function<bool()> onReadable;  // instead of taking the byte

 private:
  int fds_[2] = {-1, -1};
  bool watching_ = false;
};

// Bytes that come on the direct source end the sleep at once, taken by the wait; a source that
// turns out to have nothing for the wait (the producer took it) is not watched again in that
// wait, so a readiness nobody takes cannot make it spin.
TEST_F(NcursesTerminalTest, TheDirectSourceEndsTheWaitAndOneThatGivesNothingIsLeftAlone) {
  std::optional<PcKey> key;
  PipeSource source;
  {
    ScopedStdio stdio(slave_);
    std::string error;
    auto terminal = NcursesTerminal::Create(waker_, error);
    ASSERT_NE(terminal, nullptr) << error;
    waker_.SetDirectSource(&source);
    source.Put();
    terminal->Wait(std::nullopt, WaitFor::kWakeOnly);
    EXPECT_EQ(source.watches, 1);

    source.Put();
    source.onReadable = [this] {
      Type("k");  // what ends this wait, once the source is no longer watched
      return false;
    };
    terminal->Wait(std::nullopt, WaitFor::kKeyOrWake);
    EXPECT_EQ(source.watches, 2);
    key = terminal->TakeKey();
    waker_.SetDirectSource(nullptr);
  }
  EXPECT_EQ(key, (PcKey{'k', 0}));
}

TEST_F(NcursesTerminalTest, TooSmallShowsTheSizeNeededAndResizeDrawsAgain) {
  std::string small, big;
  {
    ScopedStdio stdio(slave_);
    std::string error;
    auto terminal = NcursesTerminal::Create(waker_, error);
    ASSERT_NE(terminal, nullptr) << error;
    terminal->Present(TestImage(), {});
    Output();
    Resize(60, 20);
    terminal->Wait(0, WaitFor::kKeyOrWake);
    small = Output();
    Resize(100, 30);
    terminal->Wait(0, WaitFor::kKeyOrWake);
    big = Output();
  }
  EXPECT_NE(small.find("Toblix needs at least 80 x 25, not 60 x 20"), std::string::npos) << small;
  EXPECT_NE(big.find("\u263A"), std::string::npos);
  EXPECT_NE(big.find("\u2554"), std::string::npos);
}

// Handed to another program the terminal is in the shell's modes on the shell's screen; taken
// back, it is raw again with the whole picture drawn, and what was typed meanwhile is not ours.
TEST_F(NcursesTerminalTest, ReleaseGivesTheTerminalBackAndReclaimRedrawsEverything) {
  termios released{}, reclaimed{};
  std::string away, back;
  std::optional<PcKey> typedAway, typedAfter;
  {
    ScopedStdio stdio(slave_);
    std::string error;
    auto terminal = NcursesTerminal::Create(waker_, error);
    ASSERT_NE(terminal, nullptr) << error;
    terminal->Present(TestImage(), {5, 3, screen::CursorShape::kBlock});
    Output();
    terminal->Release();
    tcgetattr(slave_, &released);
    away = Output();
    Type("ls\r\033[A");  // the other program's keys, left unread when it ends
    terminal->Reclaim();
    tcgetattr(slave_, &reclaimed);
    back = Output();
    terminal->Wait(0, WaitFor::kKeyOrWake);
    typedAway = terminal->TakeKey();
    Type("q");
    terminal->Wait(std::nullopt, WaitFor::kKeyOrWake);
    typedAfter = terminal->TakeKey();
  }
  EXPECT_TRUE(SameModes(released, before_));
  EXPECT_NE(away.find("\033[?1049l"), std::string::npos) << away;
  EXPECT_EQ(reclaimed.c_lflag & (ISIG | ICANON | ECHO), 0u);
  EXPECT_NE(back.find("\033[?1049h"), std::string::npos) << back;
  for (const char* glyph : {"\u263A", "\u2554", "Z", "\033[1 q"})
    EXPECT_NE(back.find(glyph), std::string::npos) << glyph;
  EXPECT_EQ(typedAway, std::nullopt);
  EXPECT_EQ(typedAfter, (PcKey{'q', 0}));
  termios after{};
  tcgetattr(slave_, &after);
  EXPECT_TRUE(SameModes(after, before_));
}

// A stop gives the terminal back as at the end; on continue it is taken again and the whole
// picture drawn as it was. The program runs in a child, which the test sees stopped.
TEST_F(NcursesTerminalTest, AStopGivesTheTerminalBackAndContinueDrawsItAllAgain) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ScopedStdio stdio(slave_);
    std::string error;
    auto terminal = NcursesTerminal::Create(waker_, error);
    if (terminal == nullptr) std::_Exit(2);
    terminal->Present(TestImage(), {5, 3, screen::CursorShape::kBlock});
    raise(SIGTSTP);
    terminal->Wait(0, WaitFor::kKeyOrWake);  // the stop is taken here
    terminal.reset();
    std::_Exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, WUNTRACED), child);
  ASSERT_TRUE(WIFSTOPPED(status));
  termios stopped{};
  tcgetattr(slave_, &stopped);
  const std::string away = Output();
  kill(child, SIGCONT);
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  const std::string back = Output();
  EXPECT_TRUE(SameModes(stopped, before_));
  EXPECT_NE(away.rfind("\033[?1049l"), std::string::npos) << away;
  EXPECT_LT(away.rfind("\u2554"), away.rfind("\033[?1049l")) << away;
  EXPECT_NE(back.find("\033[?1049h"), std::string::npos) << back;
  for (const char* glyph : {"\u263A", "\u2554", "Z"})
    EXPECT_NE(back.find(glyph), std::string::npos) << glyph;
}

// A continue that comes before the stop was taken cancels it: taken later, the stop would
// leave the program stopped with no one left to continue it.
TEST_F(NcursesTerminalTest, AContinueBeforeTheStopIsTakenCancelsIt) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ScopedStdio stdio(slave_);
    std::string error;
    auto terminal = NcursesTerminal::Create(waker_, error);
    if (terminal == nullptr) std::_Exit(2);
    terminal->Present(TestImage(), {});
    raise(SIGTSTP);
    raise(SIGCONT);
    terminal->Wait(0, WaitFor::kKeyOrWake);
    terminal->Present(TestImage(), {});
    terminal.reset();
    std::_Exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, WUNTRACED), child);
  if (WIFSTOPPED(status)) {
    kill(child, SIGCONT);
    waitpid(child, &status, 0);
    FAIL() << "the program stopped";
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// A signal sent to end the program wakes the wait and is reported; the program then gives the
// terminal back itself.
TEST_F(NcursesTerminalTest, SigtermEndsTheWaitAndIsReported) {
  EXPECT_EXIT(
      {
        InstallSignalHandlers({.orderlyGrace = 60'000});
        ScopedStdio stdio(slave_);
        std::string error;
        auto terminal = NcursesTerminal::Create(waker_, error);
        if (terminal == nullptr) std::_Exit(2);
        terminal->Present(TestImage(), {});
        if (terminal->TerminationSignal()) std::_Exit(3);
        raise(SIGTERM);
        terminal->Wait(std::nullopt, WaitFor::kKeyOrWake);
        if (terminal->TerminationSignal() != SIGTERM) std::_Exit(4);
        terminal.reset();
        std::_Exit(5);
      },
      ::testing::ExitedWithCode(5), "");
  termios after{};
  tcgetattr(slave_, &after);
  EXPECT_TRUE(SameModes(after, before_));
  EXPECT_NE(Output().find("\033[?1049l"), std::string::npos);
}

TEST_F(NcursesTerminalTest, CrashSignalRestoresTheTerminalAndStillCrashes) {
  EXPECT_EXIT(
      {
        InstallSignalHandlers();
        ScopedStdio stdio(slave_);
        std::string error;
        auto terminal = NcursesTerminal::Create(waker_, error);
        if (terminal == nullptr) std::_Exit(2);
        raise(SIGSEGV);
        std::_Exit(3);
      },
      ::testing::KilledBySignal(SIGSEGV), "");
  termios after{};
  tcgetattr(slave_, &after);
  EXPECT_TRUE(SameModes(after, before_));
  EXPECT_NE(Output().find("\033[?1049l"), std::string::npos);
}

// The window closed: the program is asked to end as by SIGHUP instead of spinning on a dead
// descriptor, so it still closes its port on the way out.
TEST_F(NcursesTerminalTest, InputHangUpIsReportedAsSighup) {
  EXPECT_EXIT(
      {
        int master = -1;
        int slave = -1;
        if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) std::_Exit(2);
        ScopedStdio stdio(slave);
        close(slave);
        std::string error;
        auto terminal = NcursesTerminal::Create(waker_, error);
        if (terminal == nullptr) std::_Exit(2);
        close(master_);
        close(master);  // the terminal window closes
        terminal->Wait(std::nullopt, WaitFor::kKeyOrWake);
        std::_Exit(terminal->TerminationSignal() == SIGHUP ? 4 : 3);
      },
      ::testing::ExitedWithCode(4), "");
}

// LINES and COLUMNS left in the environment do not make a real 80 x 25 terminal too small.
TEST_F(NcursesTerminalTest, TheRealSizeCountsNotTheEnvironment) {
  ScopedEnv lines("LINES", "10");
  ScopedEnv columns("COLUMNS", "40");
  {
    ScopedStdio stdio(slave_);
    std::string error;
    auto terminal = NcursesTerminal::Create(waker_, error);
    ASSERT_NE(terminal, nullptr) << error;
    terminal->Present(TestImage(), {});
  }
  const std::string out = Output();
  EXPECT_EQ(out.find("Toblix needs"), std::string::npos);
  EXPECT_NE(out.find("Z"), std::string::npos);
}

// The keyboard protocol is asked about at once, turned on only when the terminal answers the
// flags query, and only once the program's own screen shows; modifiers and locks are followed
// only when the terminal says it took the flags that report them. The flags come off again
// before the shell's screen is back.
TEST_F(NcursesTerminalTest, KeyboardProtocolOnlyWhereTheTerminalSpeaksIt) {
  const std::string push{keyboard_protocol::kPush};
  const std::string pop{keyboard_protocol::kPop};
  const struct {
    const char* what;
    const char* answer;
    const char* afterPush;  // the answer to the flags query that follows the push
    bool pushed;
    bool sees;
  } cases[] = {
      {"flags, then device attributes", "\033[?0u\033[?62;22c", "\033[?27u", true, true},
      {"takes only disambiguation", "\033[?0u\033[?62;22c", "\033[?1u", true, false},
      {"device attributes only", "\033[?62;22c", "", false, false},
      {"no answer", "", "", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string start, beforePresent, presented, leaving;
    bool sees = false;
    screen::ShiftFlags held, locked;
    std::optional<PcKey> key;
    {
      ScopedStdio stdio(slave_);
      std::string error;
      auto terminal = NcursesTerminal::Create(waker_, error);
      ASSERT_NE(terminal, nullptr) << error;
      start = Output();
      Type(c.answer);
      terminal->Wait(0, WaitFor::kKeyOrWake);
      beforePresent = Output();
      terminal->Present(TestImage(), {});
      presented = Output();
      EXPECT_FALSE(terminal->SeesModifiers()) << "before the terminal said which flags it took";
      Type(c.afterPush);
      terminal->Wait(0, WaitFor::kKeyOrWake);
      sees = terminal->SeesModifiers();
      Type("\033[57442;5u");  // Ctrl pressed on its own
      terminal->Wait(0, WaitFor::kKeyOrWake);
      held = terminal->ShiftState();
      Type("\033[57442;1:3u\033[97;65;65u");  // let go; A typed with Caps Lock on
      terminal->Wait(0, WaitFor::kKeyOrWake);
      locked = terminal->ShiftState();
      key = terminal->TakeKey();
    }
    leaving = Output();
    EXPECT_NE(start.find(keyboard_protocol::kQuery), std::string::npos);
    EXPECT_EQ(beforePresent.find(push), std::string::npos);
    const auto pushed = presented.find(push);
    EXPECT_EQ(pushed != std::string::npos, c.pushed) << presented;
    if (c.pushed) {
      EXPECT_NE(presented.find(keyboard_protocol::kFlagsQuery, pushed), std::string::npos);
    }
    EXPECT_EQ(sees, c.sees);
    EXPECT_EQ(held.ctrl, c.sees);
    EXPECT_FALSE(locked.ctrl);
    EXPECT_EQ(locked.capsLock, c.sees);
    const auto popped = leaving.find(pop);
    EXPECT_EQ(popped != std::string::npos, c.pushed) << leaving;
    if (c.pushed) {
      EXPECT_EQ(key, (PcKey{'A', 0}));
      EXPECT_LT(popped, leaving.find("\033[?1049l"));  // on the program's screen
    }
  }
}

TEST_F(NcursesTerminalTest, KeyboardProtocolIsOffWhileAnotherProgramHasTheTerminal) {
  std::string away, back;
  bool seesAway = true, seesBack = false;
  {
    ScopedStdio stdio(slave_);
    std::string error;
    auto terminal = NcursesTerminal::Create(waker_, error);
    ASSERT_NE(terminal, nullptr) << error;
    Type("\033[?0u\033[?62c");
    terminal->Wait(0, WaitFor::kKeyOrWake);
    terminal->Present(TestImage(), {});
    Output();
    Type("\033[?27u");
    terminal->Wait(0, WaitFor::kKeyOrWake);
    terminal->Release();
    away = Output();
    seesAway = terminal->SeesModifiers();
    terminal->Reclaim();
    back = Output();
    Type("\033[?27u");  // the answer to the flags query after the push again
    terminal->Wait(0, WaitFor::kKeyOrWake);
    seesBack = terminal->SeesModifiers();
  }
  const auto popped = away.find(keyboard_protocol::kPop);
  ASSERT_NE(popped, std::string::npos) << away;
  EXPECT_LT(popped, away.find("\033[?1049l"));
  EXPECT_FALSE(seesAway);
  const auto pushed = back.find(keyboard_protocol::kPush);
  ASSERT_NE(pushed, std::string::npos) << back;
  EXPECT_GT(pushed, back.find("\033[?1049h"));
  EXPECT_TRUE(seesBack);
}

// The emergency end of a crash takes the flags off too, before the shell's screen is back.
TEST_F(NcursesTerminalTest, CrashSignalTakesTheKeyboardProtocolOff) {
  EXPECT_EXIT(
      {
        InstallSignalHandlers();
        ScopedStdio stdio(slave_);
        std::string error;
        auto terminal = NcursesTerminal::Create(waker_, error);
        if (terminal == nullptr) std::_Exit(2);
        Type("\033[?0u\033[?62c");
        terminal->Wait(0, WaitFor::kKeyOrWake);
        terminal->Present(TestImage(), {});
        raise(SIGSEGV);
        std::_Exit(3);
      },
      ::testing::KilledBySignal(SIGSEGV), "");
  const std::string out = Output();
  const auto pushed = out.find(keyboard_protocol::kPush);
  ASSERT_NE(pushed, std::string::npos);
  const auto popped = out.find(keyboard_protocol::kPop, pushed);
  ASSERT_NE(popped, std::string::npos);
  EXPECT_LT(popped, out.find("\033[?1049l", pushed));
}

// The size message stays on one row at every width, in the longest form that fits, and a
// resize that came while the program was busy is drawn for at the next Present.
TEST_F(NcursesTerminalTest, SizeMessageFitsOneRowAtEveryWidth) {
  const struct {
    int columns;
    const char* shows;
  } cases[] = {
      {79, "Toblix needs a terminal of at least 80 x 25; this one is 79 x 20"},
      {60, "Toblix needs at least 80 x 25, not 60 x 20"},
      {41, "Toblix needs 80 x 25"},
      {19, "80 x 25"},
      {6, "80x25"},
      {3, "80x"},
  };
  const char* longer = nullptr;  // the form of the wider case before, which must not show
  for (const auto& c : cases) {
    SCOPED_TRACE(c.columns);
    std::string shown;
    {
      ScopedStdio stdio(slave_);
      std::string error;
      auto terminal = NcursesTerminal::Create(waker_, error);
      ASSERT_NE(terminal, nullptr) << error;
      terminal->Present(TestImage(), {});
      Output();
      Resize(c.columns, 20);
      terminal->Present(TestImage(), {});
      shown = Output();
      Resize(80, 25);
    }
    Output();
    EXPECT_NE(shown.find(c.shows), std::string::npos) << shown;
    if (longer != nullptr) {
      EXPECT_EQ(shown.find(longer), std::string::npos) << shown;
    }
    longer = c.shows;
  }
}

}  // namespace
}  // namespace toblix::platform
