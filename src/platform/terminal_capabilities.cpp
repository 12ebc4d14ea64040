// The terminfo side of the terminal: every capability is named once here.
#include "platform/terminal_capabilities.hpp"

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cwchar>
#include <string_view>

#include <curses.h>
#include <term.h>

#include "platform/cp437.hpp"

namespace toblix::platform {
namespace {

// Terminal capabilities and parameters, named once.
constexpr const char* kCapSetCursorStyle = "Ss";  // DECSCUSR, an extension in terminfo
constexpr const char* kCapResetCursorStyle = "Se";
constexpr const char* kCapMoveCursor = "cup";
constexpr const char* kCapScrollRegion = "csr";
constexpr const char* kCapScrollForward = "ind";
constexpr const char* kCapClearScreen = "clear";
constexpr const char* kCapClearToEndOfLine = "el";
constexpr const char* kCapBackgroundErases = "bce";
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

// tigetstr gives a null pointer for a capability the entry lacks and (char*)-1 for a name that is
// not a string capability. Neither may be read as text, so both count as missing.
bool Valid(const char* capability) {
  return capability != nullptr && capability != reinterpret_cast<const char*>(-1);
}

// Needs a terminal already loaded, by setupterm or by curses. The text belongs to that terminal's
// entry, so a caller that outlives the entry has to copy it.
const char* Capability(const char* name) {
  const char* value = tigetstr(name);
  return Valid(value) ? value : nullptr;
}

// The reasons Create gives are one line each, to follow the program's name on stderr.
std::string TerminalTypeError(const char* term, int status) {
  // Tested first because term is joined to a string below, which a null pointer would break.
  if (term == nullptr || *term == '\0') return "TERM is not set, so the terminal type is unknown";
  const std::string type = std::string{"\""} + term + "\" (TERM)";
  if (status == 0) return "unknown terminal type " + type + ": it has no terminfo entry";
  return "no terminfo database found for the terminal type " + type;
}

// The ACS_ names are not constants: they read a table curses fills when it starts the screen, so
// this gives useful values after that point. 0 means there is no line-drawing character, and the
// caller then falls back to ASCII.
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
    // The enumerators name the way the arm points, curses the side the tee sits on: an arm to the
    // right belongs to a left-hand tee. The same turn applies to the three below.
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

// Loads the terminal's entry just for this check and frees it again, so the other functions here
// need a terminal set up anew afterwards.
bool CheckTerminalType(std::string& error) {
  const char* term = std::getenv("TERM");
  int status = 0;
  // Passing &status makes setupterm return its failure; with a null pointer there it would print a
  // message and exit the program.
  if (term == nullptr || *term == '\0' || setupterm(term, STDOUT_FILENO, &status) != OK) {
    error = TerminalTypeError(term, status);
    return false;
  }
  // Reduced to a bool before del_curterm, since the capability's text goes away with the entry.
  const bool addressable = Valid(tigetstr(kCapMoveCursor));
  del_curterm(cur_term);
  if (!addressable) {
    error = std::string{"the terminal type \""} + term + "\" (TERM) cannot move the cursor";
    return false;
  }
  return true;
}

std::vector<TerminfoKey> TerminfoKeys() {
  std::vector<TerminfoKey> keys;
  for (std::string_view name : KeyDecoder::TerminfoCapabilities()) {
    // tigetstr needs a terminated string, which a string_view does not promise.
    const std::string capability{name};
    if (const char* value = Capability(capability.c_str())) keys.push_back({capability, value});
  }
  return keys;
}

// An empty string stands for a capability the terminal lacks. The cursor move, scroll region and
// colour strings are stored with their parameters unexpanded, so they must go through tiparm or
// its like before they are sent.
TerminalControls TerminalControlsFromTerminfo(int colours) {
  auto text = [](const char* name) -> std::string {
    const char* value = Capability(name);
    return value != nullptr ? value : "";
  };
  TerminalControls controls;
  controls.clear = text(kCapClearScreen);
  controls.clearToEnd = text(kCapClearToEndOfLine);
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
    // The style follows cnorm, which may set a shape of its own and would undo it. With an Ss of
    // \E[%p1%d q, the parameter 3 gives \E[3 q. tiparm reuses its buffer, so the result is joined
    // into a string before the next call.
    controls.cursorUnderline = controls.cursorNormal + tiparm(style, kDecscusrBlinkingUnderline);
    controls.cursorBlock = controls.cursorNormal + tiparm(style, kDecscusrBlinkingBlock);
  } else {
    // Without Ss there is no way to ask for an underline, so it shares the normal cursor; the
    // block does too when cvvis is missing.
    const std::string veryVisible = text(kCapCursorVeryVisible);
    controls.cursorUnderline = controls.cursorNormal;
    controls.cursorBlock = veryVisible.empty() ? controls.cursorNormal : veryVisible;
  }
  // Half a colour pair is no use: a terminal with setaf but no setab reports 0 colours, whatever
  // the caller passed.
  const bool setsColours = !controls.foreground.empty() && !controls.background.empty();
  controls.colours = setsColours ? colours : 0;
  // Filling the bottom right cell scrolls the screen when the cursor wraps at once (am) and does
  // not wait at the margin (xenl). tigetflag gives -1 for a name that is not a flag, hence the
  // comparisons with 0.
  controls.lastCellScrolls =
      tigetflag(kCapAutoMargins) > 0 && tigetflag(kCapMarginNewlineGlitch) <= 0;
  controls.backgroundErases = tigetflag(kCapBackgroundErases) > 0;
  return controls;
}

std::array<TerminalGlyph, 256> TerminalGlyphs(bool utf8) {
  std::array<TerminalGlyph, 256> glyphs;
  // An int counter, as an 8-bit one would wrap from 255 to 0 and the loop would not end.
  for (int code = 0; code < 256; ++code) {
    TerminalGlyph& glyph = glyphs[static_cast<std::size_t>(code)];
    const auto c = static_cast<std::uint8_t>(code);
    const auto unicode = static_cast<wchar_t>(Cp437ToUnicode(c));
    char bytes[MB_LEN_MAX];
    std::mbstate_t state{};
    // wcrtomb encodes for the current locale, so utf8 should be true only under a UTF-8 one. Its
    // failure value also serves as the length when utf8 is false.
    const std::size_t length = utf8 ? std::wcrtomb(bytes, unicode, &state) : std::size_t(-1);
    // A glyph must fill exactly one column or the rest of the row would shift. U+2500 passes with
    // its three bytes E2 94 80; a character that is wider, unprintable or not encodable takes the
    // fallback below.
    if (utf8 && wcwidth(unicode) == 1 && length != std::size_t(-1)) {
      glyph.bytes.assign(bytes, length);
      continue;
    }
    const FallbackGlyph fallback = Cp437Fallback(c);
    const chtype line = LineDrawing(fallback.line);
    if (!utf8 && line != 0) {
      // The chtype is split into its character and the alternate-set flag. On a VT100-like
      // terminal ACS_HLINE becomes "q" with alternate true; where curses has only a plain
      // substitute, alternate stays false.
      glyph.bytes = std::string(1, static_cast<char>(line & A_CHARTEXT));
      glyph.alternate = (line & A_ALTCHARSET) != 0;
    } else {
      glyph.bytes = std::string(1, fallback.ascii);
    }
  }
  return glyphs;
}

// Built from the loaded entry, with capabilities the terminal lacks left out. rows must be at
// least 1, as the last row is addressed as rows - 1.
std::string LeavingBytes(int rows) {
  std::string bytes;
  auto append = [&bytes](const char* text) {
    if (text != nullptr) bytes += text;
  };
  if (const char* region = Capability(kCapScrollRegion)) {
    // Rows count from 0, so 24 rows give the region 0 to 23, the whole screen.
    append(tiparm(region, 0, rows - 1));  // a frame may have been cut short
  }
  append(Capability(kCapAttributesOff));
  append(Capability(kCapAlternateOff));
  append(Capability(kCapColoursOff));
  append(Capability(kCapResetCursorStyle));
  append(Capability(kCapCursorNormal));
  if (const char* leave = Capability(kCapLeaveFullScreen)) {
    append(leave);
  } else if (const char* move = Capability(kCapMoveCursor)) {
    // With no full-screen mode to leave, the cursor goes to the start of the last row and the
    // newline scrolls up a fresh line for what follows. The explicit \r keeps it in the first
    // column even if the terminal is still raw.
    append(tiparm(move, rows - 1, 0));
    bytes += "\r\n";
  }
  return bytes;
}

}  // namespace toblix::platform
