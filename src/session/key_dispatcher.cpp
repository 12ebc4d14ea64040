#include "session/key_dispatcher.hpp"

#include <array>

#include "base/pc_keys.hpp"
#include "screen/session_windows.hpp"
#include "session/error_beep.hpp"

namespace toblix::session {

namespace {

namespace keys = screen::keys;

// Character codes that take the place of the scan code in the dispatch code.
constexpr std::array<std::uint8_t, 8> kCommandCharacters = {
    keys::kCtrlC, keys::kCtrlD, keys::kBackspace, keys::kCr,
    keys::kCtrlO, keys::kCtrlT, keys::kCtrlW,     keys::kCtrlY};

bool ModeIs(const ModeWord& mode, std::string_view word) {
  return mode.view() == word;
}

}  // namespace

std::uint8_t DispatchCode(std::uint8_t c, std::uint8_t s) {
  std::uint8_t code = s;
  for (std::uint8_t command : kCommandCharacters) {
    if (c == command) code = c;
  }
  if (c == keys::kEsc && code == 0) code = keys::kAltX;
  return code;
}

// The conditions named Own hold while the transmit editor has the keyboard, not a feature's
// editor that has taken it.
enum class KeyDispatcher::Condition : std::uint8_t {
  kAlways,
  kNever,
  kOwnKeyboard,
  kPacket,
  kPacketOwnKeyboard,
  kNotPacket,
  kWordWrap,
  kWordWrapOwnKeyboard,
  kAsciiOrRtty,
};

// Whether the key goes to a feature's editor while that editor has the keyboard, before its
// condition is looked at.
enum class ToTakenKeyboard : bool { kNo, kYes };

// What follows a feature's key: nothing, the transmit window made current again, or the
// transmit editor carrying on where the text the feature sent ended.
enum class AfterFeature : std::uint8_t { kNothing, kSelectTransmit, kFollowSentText };

// One row per key: its codes, whether a taken keyboard gets it, the condition, and what it does: a
// transmit editor key, one of the dispatcher's own actions, or the action a feature gave the
// key (nothing while no feature has), with what follows it.
struct KeyDispatcher::Entry {
  std::uint8_t first;
  std::uint8_t last;
  ToTakenKeyboard taken;
  Condition condition;
  void (TransmitEditor::*edit)();
  void (KeyDispatcher::*action)();
  bool feature;
  AfterFeature after;
};

namespace {
using D = KeyDispatcher;
using E = TransmitEditor;
}  // namespace

const KeyDispatcher::Entry* KeyDispatcher::Find(std::uint8_t code) {
  using C = Condition;
  using F = AfterFeature;
  constexpr ToTakenKeyboard kTk = ToTakenKeyboard::kYes, kNo = ToTakenKeyboard::kNo;
  constexpr bool kFeature = true, kOwn = false;
  static const std::array<Entry, 36> kTable = {{
      {0, 0, kTk, C::kAlways, nullptr, &D::TypeCharacter, kOwn, F::kNothing},
      {keys::kCtrlC, keys::kCtrlC, kTk, C::kAlways, nullptr, &D::CtrlC, kOwn, F::kNothing},
      {keys::kCtrlD, keys::kCtrlD, kNo, C::kAlways, nullptr, nullptr, kFeature, F::kNothing},
      {keys::kBackspace, keys::kBackspace, kTk, C::kAlways, &E::Backspace, nullptr, kOwn,
       F::kNothing},
      {keys::kAltMinus, keys::kAltMinus, kNo, C::kAsciiOrRtty, nullptr, &D::ExtendedMinus, kOwn,
       F::kNothing},
      {keys::kCr, keys::kCr, kNo, C::kOwnKeyboard, &E::Enter, nullptr, kOwn, F::kNothing},
      {keys::kAltBackspace, keys::kAltBackspace, kNo, C::kAlways, nullptr, &D::ExtendedBackspace,
       kOwn, F::kNothing},
      {keys::kCtrlO, keys::kCtrlO, kNo, C::kAlways, nullptr, nullptr, kFeature, F::kNothing},
      {keys::kAltR, keys::kAltR, kNo, C::kAlways, nullptr, nullptr, kOwn, F::kNothing},
      {keys::kCtrlT, keys::kCtrlT, kNo, C::kPacketOwnKeyboard, nullptr, &D::CtrlT, kOwn,
       F::kNothing},
      {keys::kCtrlW, keys::kCtrlW, kNo, C::kAlways, nullptr, &D::CtrlW, kOwn, F::kNothing},
      {keys::kCtrlY, keys::kCtrlY, kNo, C::kWordWrapOwnKeyboard, &E::DeleteLine, nullptr, kOwn,
       F::kNothing},
      {keys::kAltX, keys::kAltX, kNo, C::kAlways, nullptr, &D::Leave, kOwn, F::kNothing},
      {keys::kF1, keys::kF1, kNo, C::kAlways, nullptr, nullptr, kFeature, F::kNothing},
      {keys::kF2, keys::kF4, kNo, C::kOwnKeyboard, nullptr, nullptr, kFeature, F::kSelectTransmit},
      {keys::kF5, keys::kF5, kNo, C::kNever, nullptr, nullptr, kOwn, F::kNothing},
      {keys::kF6, keys::kF6, kNo, C::kAlways, nullptr, &D::SelectTransmitThenFeature, kOwn,
       F::kNothing},
      {keys::kF7, keys::kF8, kNo, C::kPacketOwnKeyboard, nullptr, nullptr, kFeature,
       F::kSelectTransmit},
      {keys::kF9, keys::kF10, kNo, C::kPacket, nullptr, nullptr, kFeature, F::kNothing},
      {keys::kHome, keys::kHome, kTk, C::kAlways, nullptr, &D::Home, kOwn, F::kNothing},
      {keys::kUp, keys::kUp, kTk, C::kAlways, nullptr, nullptr, kFeature, F::kNothing},
      {keys::kPgUp, keys::kPgUp, kNo, C::kAlways, nullptr, nullptr, kFeature, F::kNothing},
      {keys::kLeft, keys::kLeft, kTk, C::kWordWrap, &E::Left, nullptr, kOwn, F::kNothing},
      {keys::kRight, keys::kRight, kTk, C::kWordWrap, &E::Right, nullptr, kOwn, F::kNothing},
      {keys::kEnd, keys::kEnd, kTk, C::kAlways, &E::End, nullptr, kOwn, F::kNothing},
      {keys::kDown, keys::kDown, kTk, C::kAlways, nullptr, nullptr, kFeature, F::kNothing},
      {keys::kPgDn, keys::kPgDn, kNo, C::kAlways, nullptr, nullptr, kFeature, F::kNothing},
      {keys::kIns, keys::kIns, kNo, C::kAlways, nullptr, &D::ToggleInsertKey, kOwn, F::kNothing},
      {keys::kDel, keys::kDel, kTk, C::kAlways, &E::Delete, nullptr, kOwn, F::kNothing},
      {keys::kShiftF1, keys::kShiftF1, kNo, C::kNotPacket, nullptr, nullptr, kFeature, F::kNothing},
      {keys::kShiftF2, keys::kShiftF2, kNo, C::kNotPacket, nullptr, nullptr, kFeature,
       F::kFollowSentText},
      {keys::kShiftF5, keys::kShiftF5, kNo, C::kAlways, nullptr, nullptr, kFeature, F::kNothing},
      {keys::kCtrlF1, keys::kCtrlF10, kNo, C::kNotPacket, nullptr, nullptr, kFeature,
       F::kFollowSentText},
      {keys::kAltF1, keys::kAltF10, kNo, C::kNotPacket, nullptr, nullptr, kFeature,
       F::kSelectTransmit},
      {keys::kCtrlLeft, keys::kCtrlLeft, kTk, C::kWordWrap, &E::WordLeft, nullptr, kOwn,
       F::kNothing},
      {keys::kCtrlRight, keys::kCtrlRight, kTk, C::kWordWrap, &E::WordRight, nullptr, kOwn,
       F::kNothing},
  }};
  for (const Entry& entry : kTable) {
    if (code >= entry.first && code <= entry.last) return &entry;
  }
  return nullptr;
}

KeyDispatcher::KeyDispatcher(SessionServices& services, SessionState& state, SessionScreen& screen,
                             TransmitEditor& editor, const FeatureRegistry& features)
    : services_(services), state_(state), screen_(screen), editor_(editor), features_(features) {}

bool KeyDispatcher::Holds(Condition condition) const {
  const bool packet = IsPacket(services_.modeWord);
  const bool own = features_.TakenKeyboard() == nullptr;
  switch (condition) {
    case Condition::kAlways:
      return true;
    case Condition::kNever:
      return false;
    case Condition::kOwnKeyboard:
      return own;
    case Condition::kPacket:
      return packet;
    case Condition::kPacketOwnKeyboard:
      return packet && own;
    case Condition::kNotPacket:
      return !packet;
    case Condition::kWordWrap:
      return state_.WordWrap;
    case Condition::kWordWrapOwnKeyboard:
      return state_.WordWrap && own;
    case Condition::kAsciiOrRtty:
      return ModeIs(services_.modeWord, "ascii") || ModeIs(services_.modeWord, "rtty");
  }
  return false;
}

// Each editor keeps its own cursor: the transmit editor the TransmitCursor, which the screen
// cursor is moved to after every key; a feature's editor with the keyboard leaves the screen
// cursor at its position, which it keeps as its own. Neither is copied into the other.
void KeyDispatcher::DispatchKey(std::uint8_t c, std::uint8_t s) {
  KeyboardTakeover* const taken = features_.TakenKeyboard();
  if (taken == nullptr) editor_.BeginKey();
  c_ = c;
  code_ = DispatchCode(c, s);
  Act(Find(code_), taken);

  screen::TextConsole& console = services_.console;
  if (KeyboardTakeover* now = features_.TakenKeyboard()) {
    now->KeepCursor({console.CursorX(), console.CursorY()});
  } else {
    console.MoveCursor(editor_.Column(), editor_.Row());
  }
}

void KeyDispatcher::Act(const Entry* entry, KeyboardTakeover* taken) {
  if (entry != nullptr && taken != nullptr && entry->taken == ToTakenKeyboard::kYes) {
    taken->TakeKey(c_, code_);
  } else if (entry == nullptr || !Holds(entry->condition)) {
    ErrorBeep(services_.console);
  } else if (entry->edit != nullptr) {
    (editor_.*(entry->edit))();
  } else if (entry->action != nullptr) {
    (this->*entry->action)();
  } else if (entry->feature) {
    const bool ran = features_.RunKey(code_);
    if (entry->after == AfterFeature::kSelectTransmit) SelectTransmitWindow();
    if (ran && entry->after == AfterFeature::kFollowSentText) FollowSentText();
  }
}

void KeyDispatcher::TypeCharacter() {
  editor_.Type(static_cast<char>(c_));
}

// Outside packet mode Ctrl-C and the key after it travel to the TNC as a pair. The following
// key is read whole: an extended key goes as 00h and its scan code is dropped, so it cannot
// linger and be typed into the editor on the next pass.
void KeyDispatcher::CtrlC() {
  tnc::SerialPort& port = services_.port;
  screen::TextConsole& console = services_.console;
  if (!IsPacket(services_.modeWord)) {
    port.SendByte(keys::kCtrlC);
    port.SendByte(console.ReadWholeKey());
    return;
  }
  console.WriteText(static_cast<char>(keys::kCtrlC));
  console.NewLine();
  // DispatchKey moves the cursor to the editor's position after this, so the editor has to learn
  // the row that the line break led to.
  editor_.SetRow(console.CursorY());
  port.SendByte(keys::kCtrlC);
}

// The byte depends on the TNC type. Types other than 3 and 4 get nothing, and the key stays
// silent.
void KeyDispatcher::ExtendedMinus() {
  switch (services_.settings.TncType) {
    case 3:
      services_.port.SendByte(0x0C);
      break;
    case 4:
      services_.port.SendByte(0x0F);
      break;
    default:
      break;
  }
}

void KeyDispatcher::ExtendedBackspace() {
  // The mode is tested here and not in the table row, so in other modes the key does nothing
  // instead of beeping.
  if (Holds(Condition::kAsciiOrRtty) && config::IsMultimode(services_.settings)) {
    services_.port.SendByte(0x0E);
  }
}

void KeyDispatcher::CtrlT() {
  screen::TextConsole& console = services_.console;
  console.WriteText(static_cast<char>(keys::kCtrlT));
  console.NewLine();
  editor_.SetRow(console.CursorY());
  const char command[] = {static_cast<char>(keys::kCtrlT), static_cast<char>(keys::kCr)};
  // The length is given explicitly because the array has no terminating zero: exactly two bytes
  // are sent.
  services_.port.SendString(std::string_view(command, sizeof command));
}

void KeyDispatcher::CtrlW() {
  if (ModeIs(services_.modeWord, "amtor")) {
    services_.port.SendByte(keys::kCtrlW);
  } else if (!IsPacket(services_.modeWord)) {
    ErrorBeep(services_.console);
    state_.WordWrap = false;
  } else if (features_.TakenKeyboard() != nullptr) {
    ErrorBeep(services_.console);
  } else {
    screen_.ToggleWordWrap();
    editor_.WordWrapSwitched();
  }
}

void KeyDispatcher::Leave() {
  // Only a flag is raised, so DispatchKey still finishes this key as usual, cursor included.
  state_.LeaveRequested = true;
}

void KeyDispatcher::ToggleInsertKey() {
  screen_.ToggleInsert();
}

// Typing carries on where the sent text ended, not where the cursor stood before the key.
void KeyDispatcher::FollowSentText() {
  const screen::TextConsole& console = services_.console;
  editor_.SetColumn(console.CursorX());
  editor_.SetRow(console.CursorY());
}

// Home in the middle of a word-wrapped line moves the cursor; anywhere else it is the key a
// feature gave it.
void KeyDispatcher::Home() {
  if (!state_.WordWrap || editor_.Column() == 1) {
    features_.RunKey(code_);
  } else {
    editor_.Home();
  }
}

void KeyDispatcher::SelectTransmitThenFeature() {
  SelectTransmitWindow();
  features_.RunKey(code_);
}

void KeyDispatcher::SelectTransmitWindow() {
  screen::SelectTransmitWindow(services_.console, services_.settings, state_.TransmitCursor,
                               state_.InsertMode);
}

}  // namespace toblix::session
