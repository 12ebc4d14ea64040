// The key decoder's tables and its state machine. A sequence is collected from ESC until the
// grammar of escape sequences says it is complete (or the Esc delay runs out), then looked up
// whole: first among the terminal's terminfo strings, then in the built-in sequence table. A
// key report of the keyboard protocol that is not in the table names a key by the character
// it bears, and the text it types.
#include "platform/key_decoder.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <string>
#include <utility>

#include "base/line_path.hpp"
#include "platform/cp437.hpp"

namespace toblix::platform {
namespace {

using screen::PcKey;
using Id = KeyDecoder::KeyId;
using Mods = KeyDecoder::Mods;

constexpr std::uint8_t kEscByte = 0x1B;
constexpr std::uint8_t kDelByte = 0x7F;
constexpr char kCsiIntroducer = '[';
constexpr char kSs3Introducer = 'O';

constexpr PcKey Ext(int scan) {
  return {0, static_cast<std::uint8_t>(scan)};
}

// What the PC keyboard gives for each key, plain and with Shift, Ctrl or Alt held.
struct PcCodes {
  PcKey plain, shift, ctrl, alt;
};
constexpr std::array<PcCodes, static_cast<std::size_t>(Id::kCount)> kPcCodes{{
    {Ext(59), Ext(84), Ext(94), Ext(104)},     // F1
    {Ext(60), Ext(85), Ext(95), Ext(105)},     // F2
    {Ext(61), Ext(86), Ext(96), Ext(106)},     // F3
    {Ext(62), Ext(87), Ext(97), Ext(107)},     // F4
    {Ext(63), Ext(88), Ext(98), Ext(108)},     // F5
    {Ext(64), Ext(89), Ext(99), Ext(109)},     // F6
    {Ext(65), Ext(90), Ext(100), Ext(110)},    // F7
    {Ext(66), Ext(91), Ext(101), Ext(111)},    // F8
    {Ext(67), Ext(92), Ext(102), Ext(112)},    // F9
    {Ext(68), Ext(93), Ext(103), Ext(113)},    // F10
    {Ext(133), Ext(135), Ext(137), Ext(139)},  // F11
    {Ext(134), Ext(136), Ext(138), Ext(140)},  // F12
    {Ext(72), Ext(72), Ext(141), Ext(152)},    // Up
    {Ext(80), Ext(80), Ext(145), Ext(160)},    // Down
    {Ext(75), Ext(75), Ext(115), Ext(155)},    // Left
    {Ext(77), Ext(77), Ext(116), Ext(157)},    // Right
    {Ext(71), Ext(71), Ext(119), Ext(151)},    // Home
    {Ext(79), Ext(79), Ext(117), Ext(159)},    // End
    {Ext(73), Ext(73), Ext(132), Ext(153)},    // PgUp
    {Ext(81), Ext(81), Ext(118), Ext(161)},    // PgDn
    {Ext(82), Ext(82), Ext(146), Ext(162)},    // Ins
    {Ext(83), Ext(83), Ext(147), Ext(163)},    // Del
    {{9, 15}, Ext(15), Ext(148), Ext(165)},    // Tab
    // Alt-Backspace is the extended key with Backspace's own scan code, which the session
    // sends to the TNC as a control byte.
    {{8, 14}, {8, 14}, {127, 14}, Ext(14)},   // Backspace
    {{13, 28}, {13, 28}, {10, 28}, Ext(28)},  // Enter
    {{27, 1}, {27, 1}, {27, 1}, Ext(1)},      // Esc
}};

// The built-in sequences, in the form left once an xterm modifier parameter (";5"), with the
// keyboard protocol's event type (";5:3") and text (";5;97"), or an rxvt modifier final ("$",
// "^", "@") has been taken off. mods are those the form itself implies.
// shiftedKey: rxvt and the Linux console send Shift-F1 and Shift-F2 as F11 and F12; where the
// terminal cannot say whether Shift is held, the program's Shift-F1 and Shift-F2 win.
struct SequenceRow {
  std::string_view bytes;
  Id key;
  Mods mods = 0;
  char character = 0;  // a keypad key that types this character
  Id shiftedKey = Id::kCount;
  bool numLock = false;  // the character only with Num Lock on, else the key (none: kCount)
};
constexpr Mods S = KeyDecoder::kShift;
constexpr Mods C = KeyDecoder::kCtrl;
// clang-format off
constexpr SequenceRow kSequences[] = {
    // SS3 forms: VT100 and xterm function keys and the cursor keys in application mode.
    {"\033OP", Id::kF1}, {"\033OQ", Id::kF2}, {"\033OR", Id::kF3}, {"\033OS", Id::kF4},
    {"\033OA", Id::kUp}, {"\033OB", Id::kDown}, {"\033OC", Id::kRight}, {"\033OD", Id::kLeft},
    {"\033OH", Id::kHome}, {"\033OF", Id::kEnd}, {"\033OM", Id::kEnter},
    {"\033Oa", Id::kUp, C}, {"\033Ob", Id::kDown, C},          // rxvt
    {"\033Oc", Id::kRight, C}, {"\033Od", Id::kLeft, C},       // rxvt
    {"\033Op", Id::kCount, 0, '0'}, {"\033Oq", Id::kCount, 0, '1'},
    {"\033Or", Id::kCount, 0, '2'}, {"\033Os", Id::kCount, 0, '3'},
    {"\033Ot", Id::kCount, 0, '4'}, {"\033Ou", Id::kCount, 0, '5'},
    {"\033Ov", Id::kCount, 0, '6'}, {"\033Ow", Id::kCount, 0, '7'},
    {"\033Ox", Id::kCount, 0, '8'}, {"\033Oy", Id::kCount, 0, '9'},
    {"\033Ok", Id::kCount, 0, '+'}, {"\033Om", Id::kCount, 0, '-'},
    {"\033Oj", Id::kCount, 0, '*'}, {"\033Oo", Id::kCount, 0, '/'},
    {"\033On", Id::kCount, 0, '.'}, {"\033Ol", Id::kCount, 0, ','},
    {"\033OX", Id::kCount, 0, '='},
    // CSI letter forms: cursor keys in normal mode, xterm's modified F1-F4, back tab.
    {"\033[A", Id::kUp}, {"\033[B", Id::kDown}, {"\033[C", Id::kRight}, {"\033[D", Id::kLeft},
    {"\033[H", Id::kHome}, {"\033[F", Id::kEnd},
    {"\033[P", Id::kF1}, {"\033[Q", Id::kF2}, {"\033[R", Id::kF3}, {"\033[S", Id::kF4},
    {"\033[Z", Id::kTab, S},
    {"\033[a", Id::kUp, S}, {"\033[b", Id::kDown, S},          // rxvt
    {"\033[c", Id::kRight, S}, {"\033[d", Id::kLeft, S},       // rxvt
    // CSI number forms: the editing keys and function keys of the VT220 layout.
    {"\033[1~", Id::kHome}, {"\033[2~", Id::kIns}, {"\033[3~", Id::kDel},
    {"\033[4~", Id::kEnd}, {"\033[5~", Id::kPgUp}, {"\033[6~", Id::kPgDn},
    {"\033[7~", Id::kHome}, {"\033[8~", Id::kEnd},             // rxvt
    {"\033[11~", Id::kF1}, {"\033[12~", Id::kF2}, {"\033[13~", Id::kF3},
    {"\033[14~", Id::kF4}, {"\033[15~", Id::kF5}, {"\033[17~", Id::kF6},
    {"\033[18~", Id::kF7}, {"\033[19~", Id::kF8}, {"\033[20~", Id::kF9},
    {"\033[21~", Id::kF10},
    {"\033[23~", Id::kF11, 0, 0, Id::kF1}, {"\033[24~", Id::kF12, 0, 0, Id::kF2},
    {"\033[25~", Id::kF3, S}, {"\033[26~", Id::kF4, S}, {"\033[28~", Id::kF5, S},
    {"\033[29~", Id::kF6, S}, {"\033[31~", Id::kF7, S}, {"\033[32~", Id::kF8, S},
    {"\033[33~", Id::kF9, S}, {"\033[34~", Id::kF10, S},
    // The Linux console's F1-F5.
    {"\033[[A", Id::kF1}, {"\033[[B", Id::kF2}, {"\033[[C", Id::kF3},
    {"\033[[D", Id::kF4}, {"\033[[E", Id::kF5},
    // Keyboard protocol reports of the keys that type no text, and of the keypad, whose keys
    // are reported apart from the main keyboard's.
    {"\033[27u", Id::kEsc}, {"\033[13u", Id::kEnter}, {"\033[9u", Id::kTab},
    {"\033[127u", Id::kBackspace}, {"\033[57414u", Id::kEnter},
    {"\033[57399u", Id::kIns, 0, '0', Id::kCount, true},
    {"\033[57400u", Id::kEnd, 0, '1', Id::kCount, true},
    {"\033[57401u", Id::kDown, 0, '2', Id::kCount, true},
    {"\033[57402u", Id::kPgDn, 0, '3', Id::kCount, true},
    {"\033[57403u", Id::kLeft, 0, '4', Id::kCount, true},
    {"\033[57404u", Id::kCount, 0, '5', Id::kCount, true},
    {"\033[57405u", Id::kRight, 0, '6', Id::kCount, true},
    {"\033[57406u", Id::kHome, 0, '7', Id::kCount, true},
    {"\033[57407u", Id::kUp, 0, '8', Id::kCount, true},
    {"\033[57408u", Id::kPgUp, 0, '9', Id::kCount, true},
    {"\033[57409u", Id::kDel, 0, '.', Id::kCount, true},
    {"\033[57410u", Id::kCount, 0, '/'}, {"\033[57411u", Id::kCount, 0, '*'},
    {"\033[57412u", Id::kCount, 0, '-'}, {"\033[57413u", Id::kCount, 0, '+'},
    {"\033[57415u", Id::kCount, 0, '='}, {"\033[57416u", Id::kCount, 0, ','},
    {"\033[57417u", Id::kLeft}, {"\033[57418u", Id::kRight}, {"\033[57419u", Id::kUp},
    {"\033[57420u", Id::kDown}, {"\033[57421u", Id::kPgUp}, {"\033[57422u", Id::kPgDn},
    {"\033[57423u", Id::kHome}, {"\033[57424u", Id::kEnd}, {"\033[57425u", Id::kIns},
    {"\033[57426u", Id::kDel},
};
// clang-format on

struct TerminfoRow {
  std::string_view capability;
  Id key;
  Mods mods;
};
// Only capabilities whose meaning does not vary between terminals: kf11 and up mean F11 on
// some and Shift-F1 on others, so the built-in table decides those.
constexpr TerminfoRow kTerminfoRows[] = {
    {"kf1", Id::kF1, 0},     {"kf2", Id::kF2, 0},      {"kf3", Id::kF3, 0},
    {"kf4", Id::kF4, 0},     {"kf5", Id::kF5, 0},      {"kf6", Id::kF6, 0},
    {"kf7", Id::kF7, 0},     {"kf8", Id::kF8, 0},      {"kf9", Id::kF9, 0},
    {"kf10", Id::kF10, 0},   {"kcuu1", Id::kUp, 0},    {"kcud1", Id::kDown, 0},
    {"kcub1", Id::kLeft, 0}, {"kcuf1", Id::kRight, 0}, {"khome", Id::kHome, 0},
    {"kend", Id::kEnd, 0},   {"kpp", Id::kPgUp, 0},    {"knp", Id::kPgDn, 0},
    {"kich1", Id::kIns, 0},  {"kdch1", Id::kDel, 0},   {"kcbt", Id::kTab, S},
    {"kLFT5", Id::kLeft, C}, {"kRIT5", Id::kRight, C},
};

constexpr auto kTerminfoNames = [] {
  std::array<std::string_view, std::size(kTerminfoRows)> names{};
  for (std::size_t i = 0; i < names.size(); ++i)
    names[i] = kTerminfoRows[i].capability;
  return names;
}();

// The PC scan codes of Alt with a printable key. Alt-"-" is the extended key with the "-"
// key's own scan code, which the session sends to the TNC as a control byte.
constexpr std::array<std::uint8_t, 26> kLetterScan{
    30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,  // A-M
    49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44,  // N-Z
};
struct AltPunctuation {
  char character;
  std::uint8_t scan;
};
constexpr AltPunctuation kAltPunctuation[] = {
    {'-', 12}, {'=', 131}, {'[', 26}, {']', 27}, {';', 39}, {'\'', 40},
    {'`', 41}, {'\\', 43}, {',', 51}, {'.', 52}, {'/', 53},
};

std::optional<std::uint8_t> AltScan(std::uint8_t b) {
  if (b >= 'a' && b <= 'z') return kLetterScan[b - 'a'];
  if (b >= 'A' && b <= 'Z') return kLetterScan[b - 'A'];
  if (b >= '1' && b <= '9') return static_cast<std::uint8_t>(120 + (b - '1'));
  if (b == '0') return std::uint8_t{129};
  for (const AltPunctuation& p : kAltPunctuation) {
    if (p.character == static_cast<char>(b)) return p.scan;
  }
  return std::nullopt;
}

const SequenceRow* FindSequence(std::string_view bytes) {
  for (const SequenceRow& row : kSequences) {
    if (row.bytes == bytes) return &row;
  }
  return nullptr;
}

// The modifier field's bits (its value minus one): xterm's and the keyboard protocol's agree
// on the first three; xterm's Meta shares its bit with the protocol's Super.
constexpr unsigned kShiftBit = 1;
constexpr unsigned kAltBit = 2;
constexpr unsigned kCtrlBit = 4;
constexpr unsigned kMetaOrSuperBit = 8;
constexpr unsigned kProtocolMetaBit = 32;
constexpr unsigned kCapsLockBit = 64;
constexpr unsigned kNumLockBit = 128;
constexpr unsigned kLargestModifierValue = 256;

constexpr unsigned kPress = 1;
constexpr unsigned kRelease = 3;

// The keyboard protocol's numbers of the Ctrl and Alt keys, which it reports on their own.
struct ModifierKey {
  std::uint32_t code;
  bool ctrl;  // else Alt (or Meta, counted as Alt)
};
constexpr ModifierKey kModifierKeys[] = {
    {57442, true}, {57448, true}, {57443, false}, {57449, false}, {57446, false}, {57452, false},
};
static_assert(std::size(kModifierKeys) <= 8, "one bit each in modifierKeysDown_");

struct LockKey {
  std::uint32_t code;
  unsigned bit;
};
constexpr LockKey kLockKeys[] = {{57358, kCapsLockBit}, {57360, kNumLockBit}};

Mods PcModifiers(unsigned bits) {
  Mods mods = 0;
  if (bits & kShiftBit) mods |= KeyDecoder::kShift;
  if (bits & (kAltBit | kMetaOrSuperBit | kProtocolMetaBit)) mods |= KeyDecoder::kAlt;
  if (bits & kCtrlBit) mods |= KeyDecoder::kCtrl;
  return mods;
}

std::optional<std::uint32_t> Number(std::string_view digits) {
  std::uint32_t value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

// Splits "a:b" at the first colon; without one, b is empty.
std::pair<std::string_view, std::string_view> SplitSubField(std::string_view field) {
  const auto colon = field.find(':');
  if (colon == std::string_view::npos) return {field, {}};
  return {field.substr(0, colon), field.substr(colon + 1)};
}

// A complete CSI or SS3 sequence split into the table form, its modifiers and, for a key
// report of the keyboard protocol, the key's number and the text it types.
struct Canonical {
  std::string form;
  std::optional<Mods> mods;  // nullopt: the sequence carries no modifier of its own
  unsigned bits = 0;         // the modifier field's bits as sent, the locks among them
  unsigned event = kPress;   // 1 press, 2 repeat, 3 release
  std::uint32_t code = 0;    // the key's number in a report ending in 'u'
  std::u32string text;
  bool valid = true;
};

// "mods:event", both optional: an empty modifier value is 1, no modifiers.
bool ParseModifierField(std::string_view field, Canonical& out) {
  const auto [value, event] = SplitSubField(field);
  const auto number = value.empty() ? std::optional<std::uint32_t>{1} : Number(value);
  if (!number || *number < 1 || *number > kLargestModifierValue) return false;
  out.bits = *number - 1;
  out.mods = PcModifiers(out.bits);
  if (!event.empty()) {
    const auto type = Number(event);
    if (!type || *type < kPress || *type > kRelease) return false;
    out.event = *type;
  }
  return true;
}

// Code points separated by colons.
bool ParseText(std::string_view field, std::u32string& text) {
  while (!field.empty()) {
    const auto [first, rest] = SplitSubField(field);
    const auto cp = Number(first);
    if (!cp || *cp > 0x10FFFF) return false;
    text.push_back(static_cast<char32_t>(*cp));
    field = rest;
  }
  return true;
}

Canonical Canonicalise(std::string_view body) {
  const char introducer = body[1];
  std::string_view params = body.substr(2, body.size() - 3);
  char final = body.back();
  Canonical out;
  std::string_view first = params;
  if (auto semi = params.find(';'); semi != std::string_view::npos) {
    first = params.substr(0, semi);
    std::string_view modifiers = params.substr(semi + 1);
    if (auto text = modifiers.find(';'); text != std::string_view::npos) {
      if (!ParseText(modifiers.substr(text + 1), out.text)) out.valid = false;
      modifiers = modifiers.substr(0, text);
    }
    if (!ParseModifierField(modifiers, out)) out.valid = false;
  } else if (introducer == kSs3Introducer && !params.empty()) {
    if (!ParseModifierField(params, out)) out.valid = false;  // older xterm: ESC O 2 P
    first = {};
  }
  first = SplitSubField(first).first;  // alternate keys after the key's number: not needed
  if (final == '$' || final == '^' || final == '@') {  // rxvt: Shift, Ctrl, Ctrl-Shift
    const Mods rxvt = final == '$'   ? KeyDecoder::kShift
                      : final == '^' ? KeyDecoder::kCtrl
                                     : static_cast<Mods>(KeyDecoder::kCtrl | KeyDecoder::kShift);
    out.mods = static_cast<Mods>(out.mods.value_or(0) | rxvt);
    final = '~';
  }
  if (final == 'u') {
    const auto code = Number(first);
    if (!code) out.valid = false;
    out.code = code.value_or(0);
  } else if (final != '~' && first == "1") {
    first = {};
  }
  out.form = std::string{body.substr(0, 2)} + std::string{first} + final;
  return out;
}

// The control code a terminal sends for Ctrl with a key, where there is one.
std::optional<std::uint8_t> ControlCode(std::uint32_t key) {
  if (key >= 'a' && key <= 'z') return static_cast<std::uint8_t>(key - 'a' + 1);
  switch (key) {
    case ' ':
    case '@':
    case '2':
      return 0;
    case '[':
    case '3':
      return kEscByte;
    case '\\':
    case '4':
      return 28;
    case ']':
    case '5':
      return 29;
    case '^':
    case '~':
    case '6':
      return 30;
    case '_':
    case '/':
    case '7':
      return 31;
    case '?':
    case '8':
      return kDelByte;
    default:
      return std::nullopt;
  }
}

}  // namespace

std::span<const std::string_view> KeyDecoder::TerminfoCapabilities() {
  return kTerminfoNames;
}

KeyDecoder::KeyDecoder(const std::vector<TerminfoKey>& terminfo, InputEncoding encoding)
    : encoding_(encoding) {
  for (const TerminfoKey& entry : terminfo) {
    // Only escape sequences: a single byte such as kbs = ^H is decoded by its own rule.
    if (entry.sequence.size() < 2 || entry.sequence[0] != '\033') continue;
    for (const TerminfoRow& row : kTerminfoRows) {
      if (row.capability == entry.capability) terminfo_[entry.sequence] = {row.key, row.mods};
    }
  }
  seq_.reserve(kMaxSequence);
}

void KeyDecoder::Feed(std::string_view bytes, HeldModifiers held) {
  held_ = held;
  for (char c : bytes)
    Byte(static_cast<std::uint8_t>(c));
}

TOBLIX_LINE_PATH void KeyDecoder::Elapse(Millis ms) {
  if (state_ == State::kGround || state_ == State::kUtf8 || ms <= 0) return;
  silence_ += ms;
  if (silence_ >= kEscDelay) TimeOut();
}

TOBLIX_LINE_PATH std::optional<Millis> KeyDecoder::TimeToDeadline() const {
  if (state_ == State::kGround || state_ == State::kUtf8) return std::nullopt;
  return kEscDelay - silence_;
}

TOBLIX_LINE_PATH std::optional<screen::PcKey> KeyDecoder::Take() {
  if (keys_.empty()) return std::nullopt;
  PcKey key = keys_.front();
  keys_.pop_front();
  return key;
}

void KeyDecoder::Byte(std::uint8_t b) {
  switch (state_) {
    case State::kGround:
      Ground(b);
      break;
    case State::kUtf8:
      Utf8(b);
      break;
    default:
      Sequence(b);
      break;
  }
}

void KeyDecoder::Ground(std::uint8_t b) {
  switch (b) {
    case kEscByte:
      StartSequence();
      return;
    case 0x00:
      Emit(Ext(3));
      return;  // Ctrl-@ is the PC's Ctrl-2
    case 0x08:
    case kDelByte:
      EmitNamed(Id::kBackspace, 0);
      return;
    case '\t':
      EmitNamed(Id::kTab, 0);
      return;
    case '\r':
      EmitNamed(Id::kEnter, 0);
      return;
    default:
      break;
  }
  // Every other control byte is its Ctrl key's code: LF is Ctrl-J (10), as on the PC, since
  // a raw terminal sends CR for Enter.
  if (b < 0x80) {
    Emit({b, 0});
  } else if (encoding_ == InputEncoding::kLatin1) {
    EmitChar(b);
  } else {
    Utf8(b);
  }
}

void KeyDecoder::Utf8(std::uint8_t b) {
  const bool continuation = (b & 0xC0) == 0x80;
  if (state_ == State::kUtf8 && continuation) {
    utf8Value_ = (utf8Value_ << 6) | (b & 0x3Fu);
    if (--utf8Left_ > 0) return;
    state_ = State::kGround;
    static constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    const bool surrogate = utf8Value_ >= 0xD800 && utf8Value_ <= 0xDFFF;
    if (utf8Value_ >= kLeast[utf8Length_] && utf8Value_ <= 0x10FFFF && !surrogate) {
      EmitChar(utf8Value_);
    }
    return;
  }
  if (state_ == State::kUtf8) {  // a character cut short: drop it, take b afresh
    state_ = State::kGround;
    Ground(b);
    return;
  }
  if (b >= 0xC2 && b <= 0xF4) {
    utf8Length_ = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
    utf8Left_ = utf8Length_ - 1;
    utf8Value_ = b & (0x7Fu >> utf8Length_);
    state_ = State::kUtf8;
  }
  // Any other byte cannot start a character and is dropped.
}

void KeyDecoder::EmitChar(char32_t ch) {
  // Only the upper half: the glyphs of the control codes must not type control codes.
  if (auto code = UnicodeToCp437(ch); code && *code >= 0x80) Emit({*code, 0});
}

void KeyDecoder::EmitNamed(KeyId key, Mods mods) {
  const PcCodes& codes = kPcCodes[static_cast<std::size_t>(key)];
  if (mods & kAlt) {
    Emit(codes.alt);
  } else if (mods & kCtrl) {
    Emit(codes.ctrl);
  } else if (mods & kShift) {
    Emit(codes.shift);
  } else {
    Emit(codes.plain);
  }
}

void KeyDecoder::StartSequence() {
  state_ = State::kEscape;
  seq_.assign(1, static_cast<char>(kEscByte));
  overflow_ = false;
  metaPrefix_ = false;
  silence_ = 0;
}

void KeyDecoder::Append(std::uint8_t b) {
  if (seq_.size() < kMaxSequence) {
    seq_.push_back(static_cast<char>(b));
  } else {
    overflow_ = true;
  }
}

std::string_view KeyDecoder::Body() const {
  return std::string_view{seq_}.substr(metaPrefix_ ? 1 : 0);
}

void KeyDecoder::Sequence(std::uint8_t b) {
  silence_ = 0;
  Append(b);
  if (!overflow_) {
    if (auto it = terminfo_.find(Body()); it != terminfo_.end()) {
      EmitNamed(it->second.key, it->second.mods | (metaPrefix_ ? kAlt : 0));
      Finish();
      return;
    }
  }
  switch (state_) {
    case State::kEscape:
      EscapeByte(b);
      break;
    case State::kCsi:
      CsiByte(b);
      break;
    case State::kSs3:
      Ss3Byte(b);
      break;
    default:
      LinuxFunctionByte(b);
      break;
  }
}

void KeyDecoder::EscapeByte(std::uint8_t b) {
  if (b == kEscByte) {
    if (metaPrefix_) {  // a third ESC: the first was an Esc key of its own
      Emit(kPcCodes[static_cast<std::size_t>(Id::kEsc)].plain);
      seq_.pop_back();
    } else {
      metaPrefix_ = true;  // ESC ESC [ A is Alt-Up on rxvt
    }
    return;
  }
  if (b == kCsiIntroducer) {
    state_ = State::kCsi;
  } else if (b == kSs3Introducer) {
    state_ = State::kSs3;
  } else {
    if (metaPrefix_) Emit(kPcCodes[static_cast<std::size_t>(Id::kEsc)].plain);
    Finish();
    AltCharacter(b);
  }
}

// ESC followed by a byte that makes no sequence: an Alt key.
void KeyDecoder::AltCharacter(std::uint8_t b) {
  switch (b) {
    case 0x08:
    case kDelByte:
      EmitNamed(Id::kBackspace, kAlt);
      return;
    case '\t':
      EmitNamed(Id::kTab, kAlt);
      return;
    case '\r':
    case '\n':
      EmitNamed(Id::kEnter, kAlt);
      return;
    default:
      break;
  }
  if (b >= 0x20 && b < kDelByte) {
    // Alt with a key the PC has no code for (Alt-!, Alt-Space) is swallowed.
    if (auto scan = AltScan(b)) Emit(Ext(*scan));
    return;
  }
  // A control or non-ASCII byte after ESC: Esc pressed just before another key.
  EmitNamed(Id::kEsc, 0);
  Ground(b);
}

void KeyDecoder::CsiByte(std::uint8_t b) {
  const bool justIntroduced = Body().size() == 3;
  if (justIntroduced && b == kCsiIntroducer) {
    state_ = State::kLinuxFunction;
  } else if (b >= 0x20 && b <= 0x3F) {
    // Parameters and intermediates; rxvt ends a modified key with "$" right after digits.
    const char before = Body()[Body().size() - 2];
    if (b == '$' && before >= '0' && before <= '9') Resolve();
  } else if (b >= 0x40 && b <= 0x7E) {
    Resolve();
  } else {
    Abort(b);
  }
}

void KeyDecoder::Ss3Byte(std::uint8_t b) {
  if (b >= 0x30 && b <= 0x3F) return;
  if (b >= 0x40 && b <= 0x7E) {
    Resolve();
  } else {
    Abort(b);
  }
}

void KeyDecoder::LinuxFunctionByte(std::uint8_t b) {
  if (b >= 0x40 && b <= 0x7E) {
    Resolve();
  } else {
    Abort(b);
  }
}

void KeyDecoder::Finish() {
  state_ = State::kGround;
  seq_.clear();
  overflow_ = false;
  metaPrefix_ = false;
  silence_ = 0;
}

// A sequence broken off by a byte that cannot belong to it: the part so far is swallowed and
// the byte starts afresh (it may be the ESC of the next key).
void KeyDecoder::Abort(std::uint8_t b) {
  if (metaPrefix_) EmitNamed(Id::kEsc, 0);
  Finish();
  Ground(b);
}

void KeyDecoder::Resolve() {
  const bool meta = metaPrefix_;
  if (overflow_) {
    Finish();
    return;
  }
  if (state_ == State::kCsi && Body()[2] == '?') {  // ESC [ ? ...: an answer, not a key
    const std::string body{Body()};
    Finish();
    TerminalAnswer(body);
    return;
  }
  Canonical canonical;
  if (state_ == State::kLinuxFunction) {
    canonical.form = Body();
  } else {
    canonical = Canonicalise(Body());
  }
  Finish();
  if (!canonical.valid) return;
  const SequenceRow* row = FindSequence(canonical.form);
  const bool report = canonical.form.back() == 'u';
  if (row == nullptr && !report) return;  // unknown: swallowed whole
  NoteReport(canonical.bits, canonical.code, canonical.event);
  if (canonical.event == kRelease) return;
  if (row == nullptr) {
    CodePointKey(canonical.code, canonical.mods.value_or(0), (canonical.bits & kCapsLockBit) != 0,
                 canonical.text);
    return;
  }
  Mods mods = row->mods;
  if (row->character != 0) {
    const bool numLock = (canonical.bits & kNumLockBit) != 0;
    const bool plain = (canonical.mods.value_or(0) & (kAlt | kCtrl)) == 0;
    if (!row->numLock || (numLock && plain)) {
      Emit({static_cast<std::uint8_t>(row->character), 0});
      return;
    }
    if (row->key == Id::kCount) return;
  }
  Id key = row->key;
  if (canonical.mods) {
    mods |= *canonical.mods;
  } else if (row->shiftedKey != Id::kCount && (!held_.known || held_.shift)) {
    key = row->shiftedKey;
    mods |= kShift;
  } else if (held_.known) {
    mods |= (held_.shift ? kShift : 0) | (held_.ctrl ? kCtrl : 0) | (held_.alt ? kAlt : 0);
  }
  if (meta) mods |= kAlt;
  EmitNamed(key, mods);
}

// The first answer to the keyboard protocol query decides: the flags (ESC [ ? flags u) come
// only from a terminal that knows the protocol, the device attributes (ESC [ ? ... c) from all.
void KeyDecoder::TerminalAnswer(std::string_view body) {
  const std::string_view params = body.substr(3, body.size() - 4);
  const auto flags = body.back() == 'u' ? Number(params) : std::nullopt;
  if (flags) flags_ = *flags;
  if (answer_ != ProtocolAnswer::kNone) return;
  if (flags) {
    answer_ = ProtocolAnswer::kSupported;
  } else if (body.back() == 'c') {
    answer_ = ProtocolAnswer::kUnsupported;
  }
}

// Every key report carries the modifiers held and the locks on, as they were just before the
// event or, in some terminals, just after it. A Ctrl or Alt key's own state is therefore kept
// from its presses and releases, left and right apart.
void KeyDecoder::NoteReport(unsigned bits, std::uint32_t code, unsigned event) {
  const bool released = event == kRelease;
  const bool ctrl = (bits & kCtrlBit) != 0;
  const bool alt = (bits & (kAltBit | kProtocolMetaBit)) != 0;
  const ModifierKey* own = nullptr;
  for (std::size_t i = 0; i < std::size(kModifierKeys); ++i) {
    const ModifierKey& key = kModifierKeys[i];
    const auto bit = static_cast<std::uint8_t>(1u << i);
    if (key.code == code) {
      own = &key;
      modifierKeysDown_ = released ? modifierKeysDown_ & ~bit : modifierKeysDown_ | bit;
    } else if (!(key.ctrl ? ctrl : alt)) {
      modifierKeysDown_ &= static_cast<std::uint8_t>(~bit);  // the report says it is up
    }
  }
  auto anyDown = [this](bool ctrlKeys) {
    for (std::size_t i = 0; i < std::size(kModifierKeys); ++i) {
      if (kModifierKeys[i].ctrl == ctrlKeys && (modifierKeysDown_ & (1u << i))) return true;
    }
    return false;
  };
  reported_.ctrl = own != nullptr && own->ctrl ? anyDown(true) : ctrl;
  reported_.alt = own != nullptr && !own->ctrl ? anyDown(false) : alt;
  NoteLocks(bits, code, event);
}

// What a report of a lock key's own press or release says of its lock depends on the terminal
// and even on the moment (kitty has been seen to say either at the press). Between the press
// and the release of a lock key its lock stays as it was; the release switches it over.
void KeyDecoder::NoteLocks(unsigned bits, std::uint32_t code, unsigned event) {
  const unsigned before =
      (reported_.capsLock ? kCapsLockBit : 0) | (reported_.numLock ? kNumLockBit : 0);
  unsigned locks = bits & (kCapsLockBit | kNumLockBit);
  for (const LockKey& key : kLockKeys) {
    if (key.code == code && event == kPress) lockKeysDown_ |= key.bit;
    if ((lockKeysDown_ & key.bit) == 0) continue;
    locks = (locks & ~key.bit) | (before & key.bit);
    if (key.code == code && event == kRelease) {
      locks ^= key.bit;
      lockKeysDown_ &= ~key.bit;
    }
  }
  reported_.capsLock = (locks & kCapsLockBit) != 0;
  reported_.numLock = (locks & kNumLockBit) != 0;
}

void KeyDecoder::ForgetReportedState() {
  reported_ = {};
  flags_.reset();
  modifierKeysDown_ = 0;
  lockKeysDown_ = 0;
}

// A key report that names its key by the character on it (lower case, unshifted). The text
// it carries is what the key types; Alt and Ctrl keys carry none and are made from the key.
void KeyDecoder::CodePointKey(std::uint32_t code, Mods mods, bool capsLock,
                              std::u32string_view text) {
  if (mods & kAlt) {
    if (code < 0x80) {
      if (auto scan = AltScan(static_cast<std::uint8_t>(code))) Emit(Ext(*scan));
    }
    return;
  }
  if (mods & kCtrl) {
    if (code >= 0x80) return;
    const auto control = ControlCode(code);
    if (!control) {
      TypeCodePoint(code);  // Ctrl does nothing to this key
    } else if (*control == kEscByte) {
      EmitNamed(Id::kEsc, 0);
    } else {
      Ground(*control);
    }
    return;
  }
  if (!text.empty()) {
    for (char32_t ch : text)
      TypeCodePoint(ch);
    return;
  }
  // No text sent: only a letter's shifted form is known without the keyboard layout.
  const bool letter = code >= 'a' && code <= 'z';
  if (letter && ((mods & kShift) != 0) != capsLock) {
    TypeCodePoint(code - 'a' + 'A');
  } else if (letter || (mods & kShift) == 0) {
    TypeCodePoint(code);
  }
}

void KeyDecoder::TypeCodePoint(char32_t ch) {
  if (ch >= 0x20 && ch < kDelByte) {
    Emit({static_cast<std::uint8_t>(ch), 0});
  } else if (ch >= 0x80) {
    EmitChar(ch);
  }
}

void KeyDecoder::TimeOut() {
  const std::string body{Body()};
  if (metaPrefix_) EmitNamed(Id::kEsc, 0);
  const bool lone = !overflow_ && body.size() == 2;
  const State state = state_;
  Finish();
  if (body.size() == 1) {
    EmitNamed(Id::kEsc, 0);
  } else if (lone && state == State::kSs3) {
    Emit(Ext(*AltScan(kSs3Introducer)));  // Alt-O sends ESC O and then nothing
  } else if (lone && state == State::kCsi) {
    Emit(Ext(*AltScan(kCsiIntroducer)));
  }
  // A longer sequence cut off by silence is swallowed.
}

}  // namespace toblix::platform
