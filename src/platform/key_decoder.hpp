// Turns the bytes a terminal sends for key presses into PC keys (character code, or 0 and the
// scan code of an extended key). Pure: the caller feeds the bytes it read and says how much
// time has passed; the decoder reads nothing and keeps no clock, so every case can be replayed.
// The key reports of the progressive keyboard protocol give the same PC keys, and besides say
// which modifier keys are held and which locks are on.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/terminal.hpp"
#include "base/time_source.hpp"

namespace toblix::platform {

// Which modifier keys were held when the bytes arrived, where the terminal can tell (the Linux
// console). Needed there because its keymap sends the same bytes for F1 and Ctrl-F1.
struct HeldModifiers {
  bool known = false;  // false: the terminal cannot tell, and nothing counts as held
  bool shift = false;
  bool ctrl = false;
  bool alt = false;
};

// One key string of the terminal's terminfo entry, for example {"kf1", "\033OP"}.
struct TerminfoKey {
  std::string capability;
  std::string sequence;
};

enum class InputEncoding : std::uint8_t { kUtf8, kLatin1 };

class KeyDecoder {
 public:
  // A lone Esc is told apart from the start of a key sequence or an Alt key by this silence.
  // Terminals send a whole sequence in one write, so a short delay suffices even over ssh.
  static constexpr Millis kEscDelay = 40;
  // Longest sequence kept; longer ones are still swallowed whole, never typed.
  static constexpr std::size_t kMaxSequence = 32;

  // The terminfo capabilities whose strings the decoder understands.
  static std::span<const std::string_view> TerminfoCapabilities();

  explicit KeyDecoder(const std::vector<TerminfoKey>& terminfo = {},
                      InputEncoding encoding = InputEncoding::kUtf8);

  // Bytes that have just arrived, with the modifier state read at that moment.
  void Feed(std::string_view bytes, HeldModifiers held = {});
  // Time that has passed since the last Feed or Elapse.
  void Elapse(Millis ms);
  // How long until an incomplete sequence is settled by Elapse; nullopt when none is pending.
  std::optional<Millis> TimeToDeadline() const;

  std::optional<screen::PcKey> Take();
  bool HasKey() const { return !keys_.empty(); }

  // What the terminal has answered to the keyboard protocol query: the first of its two
  // answers decides, since a terminal that knows the protocol answers the flags query first.
  enum class ProtocolAnswer : std::uint8_t { kNone, kSupported, kUnsupported };
  ProtocolAnswer KeyboardProtocolAnswer() const { return answer_; }
  // The flags the terminal last said it has on (ESC [ ? flags u), since ForgetReportedState.
  std::optional<unsigned> KeyboardProtocolFlags() const { return flags_; }

  // Alt and Ctrl held and Caps Lock and Num Lock on, as the key reports have said so far. Only
  // a terminal with the keyboard protocol on reports all of it; the protocol has no Scroll Lock.
  screen::ShiftFlags ReportedShiftState() const { return reported_; }
  // Starts the reported state and flags afresh, as when the protocol has just been turned on.
  void ForgetReportedState();

  // Identifiers of the keys that sequences name; exposed for the terminfo table.
  // clang-format off
  enum class KeyId : std::uint8_t {
    kF1, kF2, kF3, kF4, kF5, kF6, kF7, kF8, kF9, kF10, kF11, kF12,
    kUp, kDown, kLeft, kRight, kHome, kEnd, kPgUp, kPgDn, kIns, kDel,
    kTab, kBackspace, kEnter, kEsc,
    kCount,
  };
  // clang-format on

  // Modifier bits as xterm numbers them (parameter value minus one).
  using Mods = std::uint8_t;
  static constexpr Mods kShift = 1;
  static constexpr Mods kAlt = 2;
  static constexpr Mods kCtrl = 4;
  static constexpr Mods kMeta = 8;  // counted as Alt

  struct Named {
    KeyId key;
    Mods mods;
  };

 private:
  enum class State : std::uint8_t { kGround, kUtf8, kEscape, kCsi, kSs3, kLinuxFunction };

  void Byte(std::uint8_t b);
  void Ground(std::uint8_t b);
  void Utf8(std::uint8_t b);
  void Sequence(std::uint8_t b);
  void EscapeByte(std::uint8_t b);
  void CsiByte(std::uint8_t b);
  void Ss3Byte(std::uint8_t b);
  void LinuxFunctionByte(std::uint8_t b);
  void StartSequence();
  void Append(std::uint8_t b);
  void Finish();
  void Abort(std::uint8_t b);
  void Resolve();
  void TimeOut();
  void AltCharacter(std::uint8_t b);
  void TerminalAnswer(std::string_view body);
  void NoteReport(unsigned bits, std::uint32_t code, unsigned event);
  void NoteLocks(unsigned bits, std::uint32_t code, unsigned event);
  void CodePointKey(std::uint32_t code, Mods mods, bool capsLock, std::u32string_view text);
  void TypeCodePoint(char32_t ch);
  void EmitChar(char32_t ch);
  void EmitNamed(KeyId key, Mods mods);
  void Emit(screen::PcKey key) { keys_.push_back(key); }
  std::string_view Body() const;

  std::map<std::string, Named, std::less<>> terminfo_;
  InputEncoding encoding_;
  std::deque<screen::PcKey> keys_;

  State state_ = State::kGround;
  std::string seq_;        // the pending sequence, ESC first (two ESCs with a meta prefix)
  bool overflow_ = false;  // seq_ was cut at kMaxSequence; the sequence is swallowed
  bool metaPrefix_ = false;
  Millis silence_ = 0;  // time since the pending sequence's last byte
  HeldModifiers held_;

  ProtocolAnswer answer_ = ProtocolAnswer::kNone;
  std::optional<unsigned> flags_;
  screen::ShiftFlags reported_;
  std::uint8_t modifierKeysDown_ = 0;  // one bit per key of kModifierKeys, in the .cpp
  unsigned lockKeysDown_ = 0;          // lock keys pressed and not yet released, by lock bit

  char32_t utf8Value_ = 0;
  int utf8Left_ = 0;
  int utf8Length_ = 0;
};

}  // namespace toblix::platform
