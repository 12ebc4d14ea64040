// NcursesTerminal: ncurses sets the terminal's modes, switches screens and reads terminfo; the
// frame writer makes each frame's bytes, which go out in one write. The wait sleeps on the
// keyboard, the waker (and its direct source), a resize and a termination request at once.
#include "platform/ncurses_terminal.hpp"

#include <langinfo.h>
#include <linux/kd.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include <curses.h>

#include "base/line_path.hpp"
#include "platform/keyboard_protocol.hpp"
#include "platform/signals.hpp"
#include "platform/terminal_capabilities.hpp"
#include "platform/thread_support.hpp"

namespace toblix::platform {
namespace {

constexpr long kToneClockHz = 1193180;  // the PC timer the console's KIOCSOUND divides
constexpr int kLowestTone = 20;
constexpr Millis kLongestWait = 1'000'000'000;  // 11 days, within epoll's int; longer waits loop
// Where the wait set reports each descriptor.
constexpr int kKeyboardSlot = 0;
constexpr int kWakerSlot = 1;
constexpr int kResizeSlot = 2;
constexpr int kTerminationSlot = 3;
constexpr int kDirectSlot = 4;

SCREEN* g_screen = nullptr;  // the ncurses screen of the one live terminal

void WriteAll(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

bool IsLinuxConsole() {
  char type = 0;
  return ioctl(STDIN_FILENO, KDGKBTYPE, &type) == 0;
}

InputEncoding EncodingOf(std::string_view codeset) {
  // A terminal in a plain C locale still sends UTF-8 nearly always.
  return codeset.starts_with("ISO-8859") ? InputEncoding::kLatin1 : InputEncoding::kUtf8;
}

}  // namespace

std::unique_ptr<NcursesTerminal> NcursesTerminal::Create(Waker& waker, std::string& error) {
  if (TerminalRestore::Held()) {
    error = "the terminal is already in use by this program";
    return nullptr;
  }
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    error = "standard input and output must be a terminal, not redirected";
    return nullptr;
  }
  // The terminal's real size counts: LINES and COLUMNS left in the environment by a shell
  // (or set on purpose) would tell a real 80 x 25 window it is smaller.
  use_env(FALSE);
  use_tioctl(TRUE);
  if (!CheckTerminalType(error)) return nullptr;
  std::setlocale(LC_CTYPE, "");
  const std::string_view codeset = nl_langinfo(CODESET);
  TerminalRestore restore;
  if (!restore.SaveShellModes(STDIN_FILENO)) {
    error = std::string{"cannot read the terminal's settings: "} + std::strerror(errno);
    return nullptr;
  }
  g_screen = newterm(nullptr, stdout, stdin);
  if (g_screen == nullptr) {
    error = "cannot start the terminal";
    return nullptr;
  }
  std::unique_ptr<NcursesTerminal> terminal{
      new NcursesTerminal(waker, IsLinuxConsole(), codeset == "UTF-8")};
  terminal->restore_ = restore;
  terminal->input_.SetDecoder(KeyDecoder(TerminfoKeys(), EncodingOf(codeset)));
  terminal->Setup();
  if (terminal->waitsError_ != 0) {
    error = std::string{"cannot watch the terminal and the TNC: "} +
            std::strerror(terminal->waitsError_);
    return nullptr;
  }
  return terminal;
}

NcursesTerminal::NcursesTerminal(Waker& waker, bool console, bool utf8)
    : waker_(waker), console_(console), utf8_(utf8), input_(console, NowMs()) {}

NcursesTerminal::~NcursesTerminal() {
  Restore();
}

void NcursesTerminal::Setup() {
  raw();
  noecho();
  nonl();
  typeahead(-1);  // ncurses must not read the keyboard: the decoder does
  intrflush(stdscr, FALSE);
  scrollok(stdscr, FALSE);
  leaveok(stdscr, FALSE);

  // Everything a key can be must arrive as a byte: no signals, no flow control, no line
  // editing, no translation of CR or 8-bit bytes.
  termios modes{};
  tcgetattr(STDIN_FILENO, &modes);
  modes.c_lflag &= ~static_cast<tcflag_t>(ISIG | ICANON | IEXTEN | ECHO | ECHONL);
  modes.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT |
                                          PARMRK | INPCK);
  modes.c_cc[VMIN] = 1;
  modes.c_cc[VTIME] = 0;
  // Frames go out as they are: with output processing on, the kernel splits a frame at each
  // line feed (a scroll) and passes the pieces on one by one, and the terminal may be woken
  // for the first piece before the line it waits for has come.
  modes.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  tcsetattr(STDIN_FILENO, TCSANOW, &modes);
  def_prog_mode();

  // Colours are taken before ncurses first writes: what starting them sends must not reach
  // the terminal later, in the middle of a frame of ours.
  const char* noColour = std::getenv("NO_COLOR");
  if (has_colors() && (noColour == nullptr || *noColour == '\0') && start_color() == OK &&
      COLOR_PAIRS > 1) {
    colours_ = std::max(COLORS, 1);
  }
  // ncurses shows the program's screen and clears it, and from then on draws nothing: the
  // frames are written whole by the frame writer. Handing the screen back once first leaves
  // ncurses in the state it is in after every later Reclaim.
  endwin();
  doupdate();
  writer_.emplace(TerminalControlsFromTerminfo(colours_), TerminalGlyphs(utf8_));
  writer_->SetSize(COLS, LINES);

  signals_.MakePipe();
  // Without the signal handlers (as in a test) there is no termination pipe to watch.
  const bool watched = waits_.Valid() && waits_.Add(STDIN_FILENO, kKeyboardSlot) &&
                       waits_.Add(waker_.Fd(), kWakerSlot) &&
                       waits_.Add(signals_.Fd(), kResizeSlot) &&
                       (TerminationFd() < 0 || waits_.Add(TerminationFd(), kTerminationSlot));
  if (!watched) waitsError_ = errno != 0 ? errno : EINVAL;
  PrepareRestore();
  restore_.Hold();
  signals_.Install();
  // The console shows its modifiers and locks already. Elsewhere the answer comes with the
  // keys, so nothing waits for it; until it has come the keyboard works as before.
  if (!console_) WriteAll(keyboard_protocol::kQuery);
}

bool NcursesTerminal::TooSmall() const {
  return COLS < screen::kColumns || LINES < screen::kRows;
}

TOBLIX_LINE_PATH void NcursesTerminal::Present(const screen::ScreenImage& image,
                                               const screen::CursorState& cursor) {
  if (signals_.StopRequested()) StopForShell();
  // A resize the wait has not seen yet (it came while the program was busy or asleep in a
  // delay): draw for the size the terminal has now, not the one it had.
  if (signals_.Pending()) ApplyNewSize();
  // Row by row, and only the rows that differ are copied and looked at again by the frame
  // writer: after a quiet spell the pictures are cold, and a received line changes few rows.
  for (int row = 0; row < screen::kRows; ++row) {
    const std::size_t at = static_cast<std::size_t>(row) * screen::kColumns;
    if (screen::SameCells(&image.cells[at], &last_.cells[at], screen::kColumns)) continue;
    std::copy_n(&image.cells[at], screen::kColumns, &last_.cells[at]);
    changedRows_.set(static_cast<std::size_t>(row));
  }
  if (presented_ && !redrawAll_ && changedRows_.none() && cursor == lastCursor_) return;
  const bool sizeMessageShows = presented_ && !redrawAll_ && TooSmall();
  lastCursor_ = cursor;
  presented_ = true;
  if (!sizeMessageShows) Draw();  // else it stays until the terminal grows
}

// The picture as it is now, in one write; after a resize or a Reclaim the whole of it.
TOBLIX_LINE_PATH void NcursesTerminal::Draw() {
  redrawAll_ = false;
  if (TooSmall()) {
    DrawSizeMessage();
  } else {
    WriteAll(writer_->Frame(last_, lastCursor_, changedRows_));
    changedRows_.reset();
  }
  PushKeyboardFlagsWhenDue();
}

// One row at any width: the longest form that fits, and at the very narrowest what fits of
// the shortest. A form that ran onto a second row would not say what it means.
void NcursesTerminal::DrawSizeMessage() {
  const std::string need = std::to_string(screen::kColumns) + " x " + std::to_string(screen::kRows);
  const std::string have = std::to_string(COLS) + " x " + std::to_string(LINES);
  const std::string forms[] = {
      "Toblix needs a terminal of at least " + need + "; this one is " + have,
      "Toblix needs at least " + need + ", not " + have,
      "Toblix needs " + need,
      need,
      std::to_string(screen::kColumns) + "x" + std::to_string(screen::kRows),
  };
  const std::size_t width = static_cast<std::size_t>(std::max(COLS, 1));
  const auto fits = std::find_if(std::begin(forms), std::end(forms),
                                 [width](const std::string& form) { return form.size() <= width; });
  std::string message = fits != std::end(forms) ? *fits : forms[std::size(forms) - 1];
  message.resize(std::min(message.size(), width));
  const int length = static_cast<int>(message.size());
  WriteAll(writer_->Message(message, std::max(0, LINES / 2 - 1), std::max(0, (COLS - length) / 2)));
}

namespace {

// The pause of a teardown: a signal that asked the program to end must not cut it short,
// and nothing else is watched meanwhile.
void SleepFor(Millis ms) {
  timespec until{};
  clock_gettime(CLOCK_MONOTONIC, &until);
  until.tv_sec += static_cast<time_t>(ms / 1000);
  until.tv_nsec += static_cast<long>(ms % 1000) * 1'000'000;
  if (until.tv_nsec >= 1'000'000'000) {
    ++until.tv_sec;
    until.tv_nsec -= 1'000'000'000;
  }
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
  }
}

}  // namespace

TOBLIX_LINE_PATH void NcursesTerminal::Wait(std::optional<Millis> timeout, screen::WaitFor what) {
  if (what == screen::WaitFor::kTimeOnly) {
    if (timeout && *timeout > 0) {
      HoldEmergencyEnd(*timeout);
      SleepFor(*timeout);
    }
    return;
  }
  const bool keysEnd = what == screen::WaitFor::kKeyOrWake;
  const Millis start = NowMs();
  bool direct = true;  // off for the rest of this wait once the direct source gave nothing
  for (;;) {
    const Millis now = NowMs();
    input_.TellTime(now);
    if (keysEnd && input_.HasKey()) return;
    Millis limit = -1;
    if (timeout) limit = std::max<Millis>(0, *timeout - (now - start));
    if (auto deadline = input_.TimeToDeadline()) {
      limit = limit < 0 ? *deadline : std::min(limit, *deadline);
    }
    // Work published since the caller last heard of it ends the wait, but only after the
    // keyboard has been read: a caller that leaves the work queued (a prompt waiting for its
    // key while received bytes pile up) must still get its keys.
    if (TerminationRequest() != 0) return;
    const bool workPending = !waker_.BeginWait();
    const DirectWatch watch =
        WatchDirectSource(waits_, waker_, kDirectSlot, direct && !workPending);
    const int directFd = watch.fd;
    if (watch.failed) direct = false;
    WaitSet::Events events;
    const int ready = waits_.Wait(
        workPending ? 0 : static_cast<int>(std::min<Millis>(limit, kLongestWait)), events);
    const int waitError = errno;
    if (!workPending) waker_.EndWait();
    bool directCame = false;
    if (directFd >= 0) {
      const bool readable = ready > 0 && events[kDirectSlot] != 0;
      directCame = waker_.EndDirect(readable);
      // Nothing for the loop there: the producer tells of its work through the waker instead.
      if (readable && !directCame) direct = false;
    }
    if (ready < 0 && waitError != EINTR) return;
    if (TerminationRequest() != 0) return;
    if (signals_.StopRequested()) StopForShell();
    if (ready > 0) {
      if (events[kResizeSlot] & EPOLLIN) HandleResize();
      if (events[kKeyboardSlot] & EPOLLIN) {
        ReadInput();
      } else if (events[kKeyboardSlot] & (EPOLLHUP | EPOLLERR)) {
        InputHungUp();
      }
      if (events[kWakerSlot] & EPOLLIN) {
        waker_.Drain();
        return;
      }
    }
    if (workPending || directCame) return;
    if (keysEnd && input_.HasKey()) return;
    if (timeout && NowMs() - start >= *timeout) {
      input_.TellTime(NowMs());
      return;
    }
  }
}

void NcursesTerminal::ReadInput() {
  switch (input_.Read(NowMs())) {
    case TerminalInput::ReadResult::kKeys:
      break;
    case TerminalInput::ReadResult::kProtocolFound:
      PushKeyboardFlagsWhenDue();
      break;
    case TerminalInput::ReadResult::kHungUp:
      InputHungUp();
      break;
  }
}

// The terminal went away (the window closed, the line dropped): there is no one left to ask,
// so the program ends as on SIGHUP, releasing the port on the way, rather than spin on a dead
// descriptor.
void NcursesTerminal::InputHungUp() {
  RequestTermination(SIGHUP);
}

TOBLIX_LINE_PATH std::optional<int> NcursesTerminal::TerminationSignal() const {
  const int signal = TerminationRequest();
  return signal != 0 ? std::optional<int>(signal) : std::nullopt;
}

void NcursesTerminal::HandleResize() {
  ApplyNewSize();
  if (presented_) Draw();
}

// Takes the terminal's size now and marks the picture for drawing again whole.
void NcursesTerminal::ApplyNewSize() {
  signals_.Take();
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    resizeterm(size.ws_row, size.ws_col);
  }
  PrepareRestore();
  writer_->SetSize(COLS, LINES);
  redrawAll_ = true;
}

void NcursesTerminal::PrepareRestore() {
  restore_.Prepare(LINES, input_.FlagsPushed(), console_);
}

// The protocol's flags go on the stack of the program's own screen, so only once ncurses has
// switched to it, which the first picture shown has done.
TOBLIX_LINE_PATH void NcursesTerminal::PushKeyboardFlagsWhenDue() {
  std::string bytes;
  if (!presented_ || released_ || !input_.PushFlags(bytes)) return;
  WriteAll(bytes);
  PrepareRestore();
}

void NcursesTerminal::PopKeyboardFlags() {
  std::string bytes;
  if (!input_.PopFlags(bytes)) return;
  WriteAll(bytes);
  PrepareRestore();
}

screen::ShiftFlags NcursesTerminal::ShiftState() {
  return input_.ShiftState();
}

void NcursesTerminal::StartTone(int hz) {
  if (console_) {
    const long divisor = kToneClockHz / std::max(hz, kLowestTone);
    if (ioctl(STDIN_FILENO, KIOCSOUND, divisor) == 0) return;
  }
  beep();
}

void NcursesTerminal::StopTone() {
  if (console_) ioctl(STDIN_FILENO, KIOCSOUND, 0);
}

void NcursesTerminal::Bell() {
  beep();
}

// The terminal as the shell left it, for another program; Toblix stops reading the keyboard
// until Reclaim. A half-read key sequence is settled first, so it is not joined to bytes the
// other program's user types.
void NcursesTerminal::Release() {
  if (released_ || restored_) return;
  released_ = true;
  input_.Settle();
  StopTone();
  PopKeyboardFlags();  // the other program gets the keyboard as the shell had it
  if (writer_) WriteAll(writer_->Leave());
  endwin();
  restore_.PutShellModesBack(STDIN_FILENO);
  restore_.Drop();  // nothing of Toblix's is on the terminal for a signal to undo
}

// Toblix's modes and screen again. Whatever is left unread was typed for the other program and
// is dropped; the size may have changed meanwhile, and the whole picture is drawn again.
void NcursesTerminal::Reclaim() {
  if (!released_ || restored_) return;
  released_ = false;
  reset_prog_mode();
  doupdate();  // ncurses switches to the program's screen again
  tcflush(STDIN_FILENO, TCIFLUSH);
  input_.Restart(NowMs());
  restore_.Hold();
  ApplyNewSize();          // prepares the restore bytes for a signal again
  if (presented_) Draw();  // and the keyboard protocol's flags pushed again, on our screen
}

// The terminal back as at the end, the program stopped until it is continued (fg), then the
// terminal taken again and the whole picture drawn as it was.
void NcursesTerminal::StopForShell() {
  signals_.TakeStop();
  const bool held = !released_ && !restored_;
  if (held) Release();
  raise(SIGSTOP);
  if (held) Reclaim();
}

void NcursesTerminal::WriteReleased(std::string_view text) {
  if (!released_ || restored_) return;
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

void NcursesTerminal::Restore() {
  if (restored_) return;
  restored_ = true;
  StopTone();
  PopKeyboardFlags();
  if (writer_) WriteAll(writer_->Leave());
  endwin();
  restore_.PutShellModesBack(STDIN_FILENO);
  // Only now: should a write above block on a stalled terminal, the end by a signal still
  // puts the terminal back.
  restore_.Drop();
  signals_.Remove();
  delscreen(g_screen);
  g_screen = nullptr;
}

}  // namespace toblix::platform
