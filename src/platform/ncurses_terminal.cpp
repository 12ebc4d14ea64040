// NcursesTerminal: ncurses keeps the picture and sends only what changed; this class feeds it
// the rows of the cell image that changed since the last Present, reads standard input itself
// for the key decoder, and keeps what the signal handlers need to put the terminal back.
#include "platform/ncurses_terminal.hpp"

#include <fcntl.h>
#include <langinfo.h>
#include <linux/kd.h>
#include <linux/keyboard.h>
#include <poll.h>
#include <signal.h>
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

namespace toblix::platform {
namespace {

using screen::CursorShape;
using tnc::Millis;

// Terminal capabilities and parameters, named once.
constexpr const char* kCapSetCursorStyle = "Ss";  // DECSCUSR, an extension in terminfo
constexpr const char* kCapResetCursorStyle = "Se";
constexpr const char* kCapMoveCursor = "cup";
constexpr const char* kCapAttributesOff = "sgr0";
constexpr const char* kCapColoursOff = "op";
constexpr const char* kCapCursorNormal = "cnorm";
constexpr const char* kCapLeaveFullScreen = "rmcup";
constexpr int kDecscusrBlinkingBlock = 1;
constexpr int kDecscusrBlinkingUnderline = 3;
constexpr int kCursorInvisible = 0;
constexpr int kCursorNormal = 1;
constexpr int kCursorVeryVisible = 2;  // a block on terminals without DECSCUSR

constexpr unsigned char kTiocLinuxShiftState = 6;
constexpr long kToneClockHz = 1193180;  // the PC timer the console's KIOCSOUND divides
constexpr int kLowestTone = 20;
constexpr std::size_t kReadChunk = 256;
constexpr Millis kLongestPoll = 1'000'000'000;  // 11 days, within poll's int; longer waits loop

// The shell's modes, and what the resize handler uses: it may run at any moment, so it only
// sets a flag and writes a byte.
struct SignalRestore {
  volatile sig_atomic_t active = 0;  // the program holds the terminal
  termios shellModes{};
  bool console = false;
  int resizePipe[2] = {-1, -1};
  volatile sig_atomic_t resized = 0;  // the size changed since ApplyNewSize last looked
  bool keyboardPushed = false;        // our keyboard protocol flags are on the terminal's stack
  struct sigaction previousResize {};
};
SignalRestore g_restore;
SCREEN* g_screen = nullptr;  // the ncurses screen of the one live terminal

// putp goes through stdio here, outside ncurses' own buffer: flush it at once. Only cursor
// styles are sent this way, and their order against the screen output does not matter.
void SendCapability(const char* text) {
  if (text == nullptr) return;
  putp(text);
  std::fflush(stdout);
}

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
  AppendRestore(bytes, Capability(kCapAttributesOff));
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

void InstallResizeHandler() {
  struct sigaction action {};
  action.sa_handler = OnResize;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  sigaction(SIGWINCH, &action, &g_restore.previousResize);
}

void RemoveResizeHandler() {
  sigaction(SIGWINCH, &g_restore.previousResize, nullptr);
}

void WriteAll(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

Millis NowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<Millis>(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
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
  tcsetattr(STDIN_FILENO, TCSANOW, &modes);
  def_prog_mode();
  // Until the screen has once been given back and taken again, ncurses flushes its output
  // after every cursor move, so a frame reaches the terminal as several writes, each waking the
  // terminal on its own. One hand-back before anything is drawn puts ncurses in the state
  // where a frame goes out in one write.
  endwin();
  doupdate();

  const char* noColour = std::getenv("NO_COLOR");
  if (has_colors() && (noColour == nullptr || *noColour == '\0') && start_color() == OK &&
      COLOR_PAIRS > 1) {
    colours_ = std::max(COLORS, 1);
  }
  setCursorStyle_ = Capability(kCapSetCursorStyle);
  resetCursorStyle_ = Capability(kCapResetCursorStyle);
  BuildGlyphs();

  pipe2(g_restore.resizePipe, O_NONBLOCK | O_CLOEXEC);
  g_restore.console = console_;
  g_restore.keyboardPushed = false;
  PrepareRestoreBytes();
  g_restore.active = 1;
  InstallResizeHandler();
  // The console shows its modifiers and locks already. Elsewhere the answer comes with the
  // keys, so nothing waits for it; until it has come the keyboard works as before.
  if (!console_) WriteAll(keyboard_protocol::kQuery);
}

void NcursesTerminal::BuildGlyphs() {
  for (int code = 0; code < 256; ++code) {
    GlyphCell& cell = glyphs_[code];
    const auto c = static_cast<std::uint8_t>(code);
    const char32_t unicode = Cp437ToUnicode(c);
    if (utf8_ && wcwidth(static_cast<wchar_t>(unicode)) == 1) {
      cell.character = static_cast<wchar_t>(unicode);
      continue;
    }
    const FallbackGlyph fallback = Cp437Fallback(c);
    const chtype line = LineDrawing(fallback.line);
    if (!utf8_ && line != 0) {
      cell.character = static_cast<wchar_t>(line & A_CHARTEXT);
      cell.attributes = line & A_ATTRIBUTES;
    } else {
      cell.character = static_cast<wchar_t>(fallback.ascii);
    }
  }
}

short NcursesTerminal::PairFor(int foreground, int background) {
  short& pair = pairs_[static_cast<std::size_t>(foreground * 8 + background)];
  if (pair == 0 && nextPair_ < COLOR_PAIRS &&
      init_pair(nextPair_, static_cast<short>(foreground), static_cast<short>(background)) == OK) {
    pair = nextPair_++;
  }
  return pair;  // 0, the terminal's default colours, once the pairs run out
}

bool NcursesTerminal::TooSmall() const {
  return COLS < screen::kColumns || LINES < screen::kRows;
}

void NcursesTerminal::Present(const screen::ScreenImage& image, const screen::CursorState& cursor) {
  // A resize the wait has not seen yet (it came while the program was busy or asleep in a
  // delay): draw for the size the terminal has now, not the one it had.
  if (g_restore.resized) ApplyNewSize();
  if (presented_ && !redrawAll_ && image == last_ && cursor == lastCursor_) return;
  if (!redrawAll_ && presented_ && TooSmall()) {
    last_ = image;
    lastCursor_ = cursor;
    return;  // the size message stays until the terminal grows
  }
  // Rows are compared with the previous image; the new one must be stored first for DrawRow.
  std::array<bool, screen::kRows> changed{};
  for (int y = 0; y < screen::kRows; ++y) {
    const auto* from = &image.cells[static_cast<std::size_t>(y * screen::kColumns)];
    const auto* was = &last_.cells[static_cast<std::size_t>(y * screen::kColumns)];
    changed[static_cast<std::size_t>(y)] =
        !presented_ || !std::equal(from, from + screen::kColumns, was);
  }
  // A block moved up by a row is shifted where ncurses keeps the picture, so only the row it
  // leaves is converted again; ncurses then sends the shift as a scroll.
  std::optional<screen::ScrolledRows> scrolled;
  if (presented_ && !redrawAll_) scrolled = screen::FindScrolledUp(last_, image);
  last_ = image;
  lastCursor_ = cursor;
  presented_ = true;
  if (redrawAll_ || TooSmall()) {
    Draw();
    return;
  }
  if (scrolled) {
    ScrollUp(*scrolled);
    std::fill(changed.begin() + scrolled->top, changed.begin() + scrolled->bottom, false);
    changed[static_cast<std::size_t>(scrolled->bottom)] = true;
  }
  for (int y = 0; y < screen::kRows; ++y) {
    if (changed[static_cast<std::size_t>(y)]) DrawRow(y);
  }
  ShowCursor(cursor);
  wnoutrefresh(stdscr);
  doupdate();
  PushKeyboardFlagsWhenDue();
}

// The whole picture again, as after a resize.
void NcursesTerminal::Draw() {
  redrawAll_ = false;
  erase();
  clearok(curscr, TRUE);
  if (TooSmall()) {
    DrawSizeMessage();
  } else {
    for (int y = 0; y < screen::kRows; ++y)
      DrawRow(y);
    ShowCursor(lastCursor_);
  }
  wnoutrefresh(stdscr);
  doupdate();
  PushKeyboardFlagsWhenDue();
}

void NcursesTerminal::ScrollUp(const screen::ScrolledRows& rows) {
  wsetscrreg(stdscr, rows.top, rows.bottom);
  scrollok(stdscr, TRUE);
  wscrl(stdscr, 1);
  scrollok(stdscr, FALSE);
  wsetscrreg(stdscr, 0, LINES - 1);
}

void NcursesTerminal::DrawRow(int y) {
  std::array<cchar_t, screen::kColumns + 1> row{};
  // A row's cells mostly share one attribute: its style is worked out once per run.
  int styled = -1;
  attr_t styleAttributes = 0;
  short pair = 0;
  for (int x = 0; x < screen::kColumns; ++x) {
    const screen::Cell& cell = last_.cells[static_cast<std::size_t>(y * screen::kColumns + x)];
    if (cell.attribute != styled) {
      styled = cell.attribute;
      const CellStyle style = StyleOf(cell.attribute, colours_);
      styleAttributes =
          (style.bold ? A_BOLD : 0) | (style.reverse ? A_REVERSE : 0) | (style.blink ? A_BLINK : 0);
      pair = colours_ > 0 ? PairFor(style.foreground, style.background) : 0;
    }
    const GlyphCell& glyph = glyphs_[cell.glyph];
    const wchar_t text[2] = {glyph.character, L'\0'};
    setcchar(&row[static_cast<std::size_t>(x)], text,
             static_cast<attr_t>(glyph.attributes) | styleAttributes, pair, nullptr);
  }
  mvadd_wchnstr(y, 0, row.data(), screen::kColumns);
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
  mvaddnstr(std::max(0, LINES / 2 - 1), std::max(0, (COLS - length) / 2), message.c_str(), length);
  SetCursorShape(CursorShape::kHidden);
}

void NcursesTerminal::ShowCursor(const screen::CursorState& cursor) {
  if (cursor.shape != CursorShape::kHidden) {
    wmove(stdscr, std::clamp(cursor.y, 1, screen::kRows) - 1,
          std::clamp(cursor.x, 1, screen::kColumns) - 1);
  }
  SetCursorShape(cursor.shape);
}

void NcursesTerminal::SetCursorShape(CursorShape shape) {
  if (shownShape_ == shape) return;
  shownShape_ = shape;
  if (shape == CursorShape::kHidden) {
    curs_set(kCursorInvisible);
  } else if (setCursorStyle_ != nullptr) {
    curs_set(kCursorNormal);
    SendCapability(tiparm(setCursorStyle_, shape == CursorShape::kBlock
                                               ? kDecscusrBlinkingBlock
                                               : kDecscusrBlinkingUnderline));
  } else {
    curs_set(shape == CursorShape::kBlock ? kCursorVeryVisible : kCursorNormal);
  }
}

void NcursesTerminal::Wait(std::optional<Millis> timeout, screen::WaitFor what) {
  const bool keysEnd = what == screen::WaitFor::kKeyOrWake;
  const Millis start = NowMs();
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
    pollfd fds[4] = {{STDIN_FILENO, POLLIN, 0},
                     {waker_.Fd(), POLLIN, 0},
                     {g_restore.resizePipe[0], POLLIN, 0},
                     {TerminationFd(), POLLIN, 0}};
    const int ready =
        poll(fds, 4, workPending ? 0 : static_cast<int>(std::min<Millis>(limit, kLongestPoll)));
    if (!workPending) waker_.EndWait();
    if (ready < 0 && errno != EINTR) return;
    if (TerminationRequest() != 0) return;
    if (ready > 0) {
      if (fds[2].revents & POLLIN) HandleResize();
      if (fds[0].revents & POLLIN) {
        ReadInput();
      } else if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
        InputHungUp();
      }
      if (fds[1].revents & POLLIN) {
        waker_.Drain();
        return;
      }
    }
    if (workPending) return;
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
    decoderTime_ = NowMs();  // the silence after these bytes starts now, not before the poll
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
  redrawAll_ = true;
  shownShape_.reset();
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
  SendCapability(resetCursorStyle_);
  curs_set(kCursorNormal);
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
  tcflush(STDIN_FILENO, TCIFLUSH);
  decoderTime_ = NowMs();
  g_restore.active = 1;
  ApplyNewSize();          // prepares the restore bytes for a signal again
  if (presented_) Draw();  // and the keyboard protocol's flags pushed again, on our screen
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
  SendCapability(resetCursorStyle_);
  curs_set(kCursorNormal);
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
