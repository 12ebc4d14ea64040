// NcursesTerminal: ncurses sets the terminal's modes, switches screens and reads terminfo; the
// frame writer makes each frame's bytes, which go out in one write. Standard input is read here
// for the key decoder, and what the signal handlers need to put the terminal back is kept.
#include "platform/ncurses_terminal.hpp"

#include <fcntl.h>
#include <langinfo.h>
#include <linux/kd.h>
#include <linux/keyboard.h>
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
#include <ctime>
#include <cwchar>
#include <string_view>
#include <vector>

#include <curses.h>
#include <term.h>

#include "platform/colour_map.hpp"
#include "platform/cp437.hpp"
#include "platform/keyboard_protocol.hpp"
#include "platform/signals.hpp"
#include "platform/thread_support.hpp"

namespace toblix::platform {
namespace {

using screen::CursorShape;

// Terminal capabilities and parameters, named once.
constexpr const char* kCapSetCursorStyle = "Ss";  // DECSCUSR, an extension in terminfo
constexpr const char* kCapResetCursorStyle = "Se";
constexpr const char* kCapMoveCursor = "cup";
constexpr const char* kCapScrollRegion = "csr";
constexpr const char* kCapScrollForward = "ind";
constexpr const char* kCapClearScreen = "clear";
constexpr const char* kCapAttributesOff = "sgr0";
constexpr const char* kCapBold = "bold";
constexpr const char* kCapReverse = "rev";
constexpr const char* kCapBlink = "blink";
constexpr const char* kCapAlternateOn = "smacs";
constexpr const char* kCapAlternateOff = "rmacs";
constexpr const char* kCapForeground = "setaf";
constexpr const char* kCapBackground = "setab";
constexpr const char* kCapColoursOff = "op";
constexpr const char* kCapCursorInvisible = "civis";
constexpr const char* kCapCursorNormal = "cnorm";
constexpr const char* kCapCursorVeryVisible = "cvvis";  // a block on terminals without DECSCUSR
constexpr const char* kCapLeaveFullScreen = "rmcup";
constexpr const char* kCapAutoMargins = "am";
constexpr const char* kCapMarginNewlineGlitch = "xenl";  // the cursor waits at the margin
constexpr int kDecscusrBlinkingBlock = 1;
constexpr int kDecscusrBlinkingUnderline = 3;

constexpr unsigned char kTiocLinuxShiftState = 6;
constexpr long kToneClockHz = 1193180;  // the PC timer the console's KIOCSOUND divides
constexpr int kLowestTone = 20;
constexpr std::size_t kReadChunk = 256;
constexpr Millis kLongestWait = 1'000'000'000;  // 11 days, within epoll's int; longer waits loop
// Where the wait set reports each descriptor.
constexpr int kKeyboardSlot = 0;
constexpr int kWakerSlot = 1;
constexpr int kResizeSlot = 2;
constexpr int kTerminationSlot = 3;
constexpr int kDirectSlot = 4;

// The shell's modes, and what the resize handler uses: it may run at any moment, so it only
// sets a flag and writes a byte.
struct SignalRestore {
  volatile sig_atomic_t active = 0;  // the program holds the terminal
  termios shellModes{};
  bool console = false;
  int resizePipe[2] = {-1, -1};
  volatile sig_atomic_t resized = 0;  // the size changed since ApplyNewSize last looked
  bool keyboardPushed = false;        // our keyboard protocol flags are on the terminal's stack
  volatile sig_atomic_t stopRequested = 0;  // SIGTSTP came while the program held the terminal
  struct sigaction previousResize {};
  struct sigaction previousStop {};
  struct sigaction previousContinue {};
};
SignalRestore g_restore;
SCREEN* g_screen = nullptr;  // the ncurses screen of the one live terminal

bool Valid(const char* capability) {
  return capability != nullptr && capability != reinterpret_cast<const char*>(-1);
}

const char* Capability(const char* name) {
  const char* value = tigetstr(name);
  return Valid(value) ? value : nullptr;
}

void AppendRestore(std::string& bytes, const char* text) {
  if (text != nullptr) bytes += text;
}

// What the terminal needs to be as it was, for an end by a signal: attributes and colours off,
// the normal cursor, the shell's screen back (or, without an alternate screen, the cursor on
// the bottom line).
void PrepareRestoreBytes() {
  std::string bytes;
  // First, while the program's screen still shows: the stack is kept per screen.
  if (g_restore.keyboardPushed) bytes += keyboard_protocol::kPop;
  if (const char* region = Capability(kCapScrollRegion)) {
    AppendRestore(bytes, tiparm(region, 0, LINES - 1));  // a frame may have been cut short
  }
  AppendRestore(bytes, Capability(kCapAttributesOff));
  AppendRestore(bytes, Capability(kCapAlternateOff));
  AppendRestore(bytes, Capability(kCapColoursOff));
  AppendRestore(bytes, Capability(kCapResetCursorStyle));
  AppendRestore(bytes, Capability(kCapCursorNormal));
  if (const char* leave = Capability(kCapLeaveFullScreen)) {
    AppendRestore(bytes, leave);
  } else if (const char* move = Capability(kCapMoveCursor)) {
    AppendRestore(bytes, tiparm(move, LINES - 1, 0));
    bytes += "\r\n";
  }
  SetTerminalRestore(bytes, g_restore.shellModes, g_restore.console);
}

void OnResize(int) {
  const int saved = errno;
  g_restore.resized = 1;
  const char byte = 0;
  [[maybe_unused]] ssize_t n = write(g_restore.resizePipe[1], &byte, 1);
  errno = saved;
}

// A stop (SIGTSTP: kill, a job-control shell) while the program holds the terminal is taken
// by the program's own thread at its next wait or picture, which gives the terminal back, stops
// and takes it again. With the terminal handed to another program already (the shell escape)
// there is nothing to give back, and the program stops at once. SIGSTOP, not the default
// action, does the stopping: that one is dropped for a program the shell started without job
// control, which would then go on without its terminal.
void OnStop(int) {
  const int saved = errno;
  if (g_restore.active == 0) {
    raise(SIGSTOP);
  } else {
    g_restore.stopRequested = 1;
    const char byte = 0;
    [[maybe_unused]] ssize_t n = write(g_restore.resizePipe[1], &byte, 1);
  }
  errno = saved;
}

// A continue that comes before the program took its stop cancels the stop: taken later, it
// would leave the program stopped with no one left to continue it.
void OnContinue(int) {
  g_restore.stopRequested = 0;
}

void InstallResizeHandler() {
  struct sigaction action {};
  action.sa_handler = OnResize;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  sigaction(SIGWINCH, &action, &g_restore.previousResize);
  action.sa_handler = OnStop;
  sigaction(SIGTSTP, &action, &g_restore.previousStop);
  action.sa_handler = OnContinue;
  sigaction(SIGCONT, &action, &g_restore.previousContinue);
}

void RemoveResizeHandler() {
  sigaction(SIGWINCH, &g_restore.previousResize, nullptr);
  sigaction(SIGTSTP, &g_restore.previousStop, nullptr);
  sigaction(SIGCONT, &g_restore.previousContinue, nullptr);
}

void WriteAll(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// The reasons Create gives are one line each, to follow the program's name on stderr.
std::string TerminalTypeError(const char* term, int status) {
  if (term == nullptr || *term == '\0') return "TERM is not set, so the terminal type is unknown";
  const std::string type = std::string{"\""} + term + "\" (TERM)";
  if (status == 0) return "unknown terminal type " + type + ": it has no terminfo entry";
  return "no terminfo database found for the terminal type " + type;
}

// Checks the terminal type before ncurses takes the screen, so a failure leaves it untouched.
bool CheckTerminalType(std::string& error) {
  const char* term = std::getenv("TERM");
  int status = 0;
  if (term == nullptr || *term == '\0' || setupterm(term, STDOUT_FILENO, &status) != OK) {
    error = TerminalTypeError(term, status);
    return false;
  }
  const bool addressable = Valid(tigetstr(kCapMoveCursor));
  del_curterm(cur_term);
  if (!addressable) {
    error = std::string{"the terminal type \""} + term + "\" (TERM) cannot move the cursor";
    return false;
  }
  return true;
}

bool IsLinuxConsole() {
  char type = 0;
  return ioctl(STDIN_FILENO, KDGKBTYPE, &type) == 0;
}

InputEncoding EncodingOf(std::string_view codeset) {
  // A terminal in a plain C locale still sends UTF-8 nearly always.
  return codeset.starts_with("ISO-8859") ? InputEncoding::kLatin1 : InputEncoding::kUtf8;
}

std::vector<TerminfoKey> TerminfoKeys() {
  std::vector<TerminfoKey> keys;
  for (std::string_view name : KeyDecoder::TerminfoCapabilities()) {
    const std::string capability{name};
    if (const char* value = Capability(capability.c_str())) keys.push_back({capability, value});
  }
  return keys;
}

chtype LineDrawing(LineGlyph line) {
  switch (line) {
    case LineGlyph::kHorizontal:
      return ACS_HLINE;
    case LineGlyph::kVertical:
      return ACS_VLINE;
    case LineGlyph::kUpperLeft:
      return ACS_ULCORNER;
    case LineGlyph::kUpperRight:
      return ACS_URCORNER;
    case LineGlyph::kLowerLeft:
      return ACS_LLCORNER;
    case LineGlyph::kLowerRight:
      return ACS_LRCORNER;
    case LineGlyph::kTeeRight:
      return ACS_LTEE;
    case LineGlyph::kTeeLeft:
      return ACS_RTEE;
    case LineGlyph::kTeeDown:
      return ACS_TTEE;
    case LineGlyph::kTeeUp:
      return ACS_BTEE;
    case LineGlyph::kCross:
      return ACS_PLUS;
    case LineGlyph::kBlock:
      return ACS_BLOCK;
    case LineGlyph::kShadeLight:
      return ACS_BOARD;
    case LineGlyph::kShadeHeavy:
      return ACS_CKBOARD;
    case LineGlyph::kBullet:
      return ACS_BULLET;
    case LineGlyph::kDegree:
      return ACS_DEGREE;
    case LineGlyph::kPlusMinus:
      return ACS_PLMINUS;
    case LineGlyph::kLessEqual:
      return ACS_LEQUAL;
    case LineGlyph::kGreaterEqual:
      return ACS_GEQUAL;
    case LineGlyph::kPi:
      return ACS_PI;
    case LineGlyph::kSterling:
      return ACS_STERLING;
    case LineGlyph::kDiamond:
      return ACS_DIAMOND;
    case LineGlyph::kArrowUp:
      return ACS_UARROW;
    case LineGlyph::kArrowDown:
      return ACS_DARROW;
    case LineGlyph::kArrowLeft:
      return ACS_LARROW;
    case LineGlyph::kArrowRight:
      return ACS_RARROW;
    case LineGlyph::kNone:
      break;
  }
  return 0;
}

}  // namespace

std::unique_ptr<NcursesTerminal> NcursesTerminal::Create(Waker& waker, std::string& error) {
  if (g_restore.active) {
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
  if (tcgetattr(STDIN_FILENO, &g_restore.shellModes) != 0) {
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
  terminal->decoder_ = KeyDecoder(TerminfoKeys(), EncodingOf(codeset));
  terminal->Setup();
  if (terminal->waitsError_ != 0) {
    error = std::string{"cannot watch the terminal and the TNC: "} +
            std::strerror(terminal->waitsError_);
    return nullptr;
  }
  return terminal;
}

NcursesTerminal::NcursesTerminal(Waker& waker, bool console, bool utf8)
    : waker_(waker), console_(console), utf8_(utf8), decoderTime_(NowMs()) {}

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
  writer_.emplace(Controls(), Glyphs());
  writer_->SetSize(COLS, LINES);

  pipe2(g_restore.resizePipe, O_NONBLOCK | O_CLOEXEC);
  // Without the signal handlers (as in a test) there is no termination pipe to watch.
  const bool watched = waits_.Valid() && waits_.Add(STDIN_FILENO, kKeyboardSlot) &&
                       waits_.Add(waker_.Fd(), kWakerSlot) &&
                       waits_.Add(g_restore.resizePipe[0], kResizeSlot) &&
                       (TerminationFd() < 0 || waits_.Add(TerminationFd(), kTerminationSlot));
  if (!watched) waitsError_ = errno != 0 ? errno : EINVAL;
  g_restore.console = console_;
  g_restore.keyboardPushed = false;
  PrepareRestoreBytes();
  g_restore.active = 1;
  InstallResizeHandler();
  // The console shows its modifiers and locks already. Elsewhere the answer comes with the
  // keys, so nothing waits for it; until it has come the keyboard works as before.
  if (!console_) WriteAll(keyboard_protocol::kQuery);
}

TerminalControls NcursesTerminal::Controls() const {
  auto text = [](const char* name) -> std::string {
    const char* value = Capability(name);
    return value != nullptr ? value : "";
  };
  TerminalControls controls;
  controls.clear = text(kCapClearScreen);
  controls.attributesOff = text(kCapAttributesOff);
  controls.bold = text(kCapBold);
  controls.reverse = text(kCapReverse);
  controls.blink = text(kCapBlink);
  controls.alternateOn = text(kCapAlternateOn);
  controls.alternateOff = text(kCapAlternateOff);
  controls.scrollForward = text(kCapScrollForward);
  controls.moveCursor = text(kCapMoveCursor);
  controls.scrollRegion = text(kCapScrollRegion);
  controls.foreground = text(kCapForeground);
  controls.background = text(kCapBackground);
  controls.cursorHidden = text(kCapCursorInvisible);
  controls.cursorNormal = text(kCapCursorNormal);
  controls.cursorReset = text(kCapResetCursorStyle);
  if (const char* style = Capability(kCapSetCursorStyle)) {
    controls.cursorUnderline = controls.cursorNormal + tiparm(style, kDecscusrBlinkingUnderline);
    controls.cursorBlock = controls.cursorNormal + tiparm(style, kDecscusrBlinkingBlock);
  } else {
    const std::string veryVisible = text(kCapCursorVeryVisible);
    controls.cursorUnderline = controls.cursorNormal;
    controls.cursorBlock = veryVisible.empty() ? controls.cursorNormal : veryVisible;
  }
  const bool setsColours = !controls.foreground.empty() && !controls.background.empty();
  controls.colours = setsColours ? colours_ : 0;
  controls.lastCellScrolls =
      tigetflag(kCapAutoMargins) > 0 && tigetflag(kCapMarginNewlineGlitch) <= 0;
  return controls;
}

std::array<TerminalGlyph, 256> NcursesTerminal::Glyphs() const {
  std::array<TerminalGlyph, 256> glyphs;
  for (int code = 0; code < 256; ++code) {
    TerminalGlyph& glyph = glyphs[static_cast<std::size_t>(code)];
    const auto c = static_cast<std::uint8_t>(code);
    const auto unicode = static_cast<wchar_t>(Cp437ToUnicode(c));
    char bytes[MB_LEN_MAX];
    std::mbstate_t state{};
    const std::size_t length = utf8_ ? std::wcrtomb(bytes, unicode, &state) : std::size_t(-1);
    if (utf8_ && wcwidth(unicode) == 1 && length != std::size_t(-1)) {
      glyph.bytes.assign(bytes, length);
      continue;
    }
    const FallbackGlyph fallback = Cp437Fallback(c);
    const chtype line = LineDrawing(fallback.line);
    if (!utf8_ && line != 0) {
      glyph.bytes = std::string(1, static_cast<char>(line & A_CHARTEXT));
      glyph.alternate = (line & A_ALTCHARSET) != 0;
    } else {
      glyph.bytes = std::string(1, fallback.ascii);
    }
  }
  return glyphs;
}

bool NcursesTerminal::TooSmall() const {
  return COLS < screen::kColumns || LINES < screen::kRows;
}

void NcursesTerminal::Present(const screen::ScreenImage& image, const screen::CursorState& cursor) {
  if (g_restore.stopRequested) StopForShell();
  // A resize the wait has not seen yet (it came while the program was busy or asleep in a
  // delay): draw for the size the terminal has now, not the one it had.
  if (g_restore.resized) ApplyNewSize();
  if (presented_ && !redrawAll_ && image == last_ && cursor == lastCursor_) return;
  const bool sizeMessageShows = presented_ && !redrawAll_ && TooSmall();
  last_ = image;
  lastCursor_ = cursor;
  presented_ = true;
  if (!sizeMessageShows) Draw();  // else it stays until the terminal grows
}

// The picture as it is now, in one write; after a resize or a Reclaim the whole of it.
void NcursesTerminal::Draw() {
  redrawAll_ = false;
  if (TooSmall()) {
    DrawSizeMessage();
  } else {
    WriteAll(writer_->Frame(last_, lastCursor_));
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

void NcursesTerminal::Wait(std::optional<Millis> timeout, screen::WaitFor what) {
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
    TellDecoderTime(now);
    if (keysEnd && decoder_.HasKey()) return;
    Millis limit = -1;
    if (timeout) limit = std::max<Millis>(0, *timeout - (now - start));
    if (auto deadline = decoder_.TimeToDeadline()) {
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
    if (g_restore.stopRequested) StopForShell();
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
    if (keysEnd && decoder_.HasKey()) return;
    if (timeout && NowMs() - start >= *timeout) {
      TellDecoderTime(NowMs());
      return;
    }
  }
}

// The decoder counts the silence after a sequence's last byte; the time between waits counts
// too, so a lone Esc becomes a key however the caller's waits are spaced.
void NcursesTerminal::TellDecoderTime(Millis now) {
  decoder_.Elapse(now - decoderTime_);
  decoderTime_ = now;
}

void NcursesTerminal::ReadInput() {
  char buffer[kReadChunk];
  const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
  if (n > 0) {
    decoder_.Feed(std::string_view{buffer, static_cast<std::size_t>(n)}, ReadHeldModifiers());
    decoderTime_ = NowMs();  // the silence after these bytes starts now, not before the wait
    if (!console_ && !keyboardProtocol_ &&
        decoder_.KeyboardProtocolAnswer() == KeyDecoder::ProtocolAnswer::kSupported) {
      keyboardProtocol_ = true;
      PushKeyboardFlagsWhenDue();
    }
  } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
    InputHungUp();
  }
}

// The terminal went away (the window closed, the line dropped): there is no one left to ask,
// so the program ends as on SIGHUP, releasing the port on the way, rather than spin on a dead
// descriptor.
void NcursesTerminal::InputHungUp() {
  RequestTermination(SIGHUP);
}

std::optional<int> NcursesTerminal::TerminationSignal() const {
  const int signal = TerminationRequest();
  return signal != 0 ? std::optional<int>(signal) : std::nullopt;
}

void NcursesTerminal::HandleResize() {
  ApplyNewSize();
  if (presented_) Draw();
}

// Takes the terminal's size now and marks the picture for drawing again whole.
void NcursesTerminal::ApplyNewSize() {
  g_restore.resized = 0;  // before the look: a resize from now on is seen next time
  char drain[64];
  while (read(g_restore.resizePipe[0], drain, sizeof drain) > 0) {
  }
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    resizeterm(size.ws_row, size.ws_col);
  }
  PrepareRestoreBytes();
  writer_->SetSize(COLS, LINES);
  redrawAll_ = true;
}

HeldModifiers NcursesTerminal::ReadHeldModifiers() const {
  if (!console_) return {};
  char state = static_cast<char>(kTiocLinuxShiftState);
  if (ioctl(STDIN_FILENO, TIOCLINUX, &state) != 0) return {};
  const auto bits = static_cast<unsigned char>(state);
  auto held = [bits](int a, int b, int c) {
    return (bits & ((1u << a) | (1u << b) | (1u << c))) != 0;
  };
  return {true, held(KG_SHIFT, KG_SHIFTL, KG_SHIFTR), held(KG_CTRL, KG_CTRLL, KG_CTRLR),
          (bits & (1u << KG_ALT)) != 0};
}

bool NcursesTerminal::SeesModifiers() const {
  return console_ || ModifiersReported();
}

// Only once the terminal has said it took the flags that report modifier keys and releases:
// one that took fewer would leave a modifier seen held for ever.
bool NcursesTerminal::ModifiersReported() const {
  const std::optional<unsigned> flags = decoder_.KeyboardProtocolFlags();
  return g_restore.keyboardPushed && flags &&
         (*flags & keyboard_protocol::kModifierFlags) == keyboard_protocol::kModifierFlags;
}

// The protocol's flags go on the stack of the program's own screen, so only once ncurses has
// switched to it, which the first picture shown has done.
void NcursesTerminal::PushKeyboardFlagsWhenDue() {
  if (!keyboardProtocol_ || g_restore.keyboardPushed || !presented_ || released_) return;
  decoder_.ForgetReportedState();
  WriteAll(keyboard_protocol::kPush);
  WriteAll(keyboard_protocol::kFlagsQuery);
  g_restore.keyboardPushed = true;
  PrepareRestoreBytes();
}

void NcursesTerminal::PopKeyboardFlags() {
  if (!g_restore.keyboardPushed) return;
  WriteAll(keyboard_protocol::kPop);
  g_restore.keyboardPushed = false;
  PrepareRestoreBytes();
}

screen::ShiftFlags NcursesTerminal::ShiftState() {
  if (ModifiersReported()) return decoder_.ReportedShiftState();
  screen::ShiftFlags flags;
  if (!console_) return flags;
  const HeldModifiers held = ReadHeldModifiers();
  flags.alt = held.alt;
  flags.ctrl = held.ctrl;
  char locks = 0;
  if (ioctl(STDIN_FILENO, KDGKBLED, &locks) == 0) {
    flags.capsLock = (locks & LED_CAP) != 0;
    flags.numLock = (locks & LED_NUM) != 0;
    flags.scrollLock = (locks & LED_SCR) != 0;
  }
  return flags;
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
  decoder_.Elapse(KeyDecoder::kEscDelay);
  StopTone();
  PopKeyboardFlags();  // the other program gets the keyboard as the shell had it
  if (writer_) WriteAll(writer_->Leave());
  endwin();
  tcsetattr(STDIN_FILENO, TCSADRAIN, &g_restore.shellModes);
  g_restore.active = 0;  // nothing of Toblix's is on the terminal for a signal to undo
  ClearTerminalRestore();
}

// Toblix's modes and screen again. Whatever is left unread was typed for the other program and
// is dropped; the size may have changed meanwhile, and the whole picture is drawn again.
void NcursesTerminal::Reclaim() {
  if (!released_ || restored_) return;
  released_ = false;
  reset_prog_mode();
  doupdate();  // ncurses switches to the program's screen again
  tcflush(STDIN_FILENO, TCIFLUSH);
  decoderTime_ = NowMs();
  g_restore.active = 1;
  ApplyNewSize();          // prepares the restore bytes for a signal again
  if (presented_) Draw();  // and the keyboard protocol's flags pushed again, on our screen
}

// The terminal back as at the end, the program stopped until it is continued (fg), then the
// terminal taken again and the whole picture drawn as it was.
void NcursesTerminal::StopForShell() {
  g_restore.stopRequested = 0;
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
  tcsetattr(STDIN_FILENO, TCSADRAIN, &g_restore.shellModes);
  g_restore.active = 0;
  // Only now: should a write above block on a stalled terminal, the end by a signal still
  // puts the terminal back.
  ClearTerminalRestore();
  RemoveResizeHandler();
  delscreen(g_screen);
  g_screen = nullptr;
  for (int& fd : g_restore.resizePipe) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
}

}  // namespace toblix::platform
