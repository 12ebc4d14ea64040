#include "session/key_dispatcher.hpp"

#include <array>

#include "screen/pc_keys.hpp"
#include "screen/session_windows.hpp"
#include "session/error_beep.hpp"

namespace toblix::session {

namespace {

namespace keys = screen::keys;

// Character codes that take the place of the scan code in the dispatch code.
constexpr std::array<std::uint8_t, 8> kCommandCharacters = {3, 4, 8, 13, 15, 20, 23, 25};

bool ModeIs(const ModeWord& mode, std::string_view word) {
  return mode.view() == word;
}

}  // namespace

std::uint8_t DispatchCode(std::uint8_t c, std::uint8_t s) {
  std::uint8_t code = s;
  for (std::uint8_t command : kCommandCharacters) {
    if (c == command) code = c;
  }
  if (c == keys::kEsc && code == 0) code = 45;
  return code;
}

enum class KeyDispatcher::Condition : std::uint8_t {
  kAlways,
  kNever,
  kNotTypeAhead,
  kPacket,
  kPacketNotTypeAhead,
  kNotPacket,
  kWordWrap,
  kWordWrapNotTypeAhead,
  kAsciiOrRtty,
};

// Whether the key goes to the type-ahead editor while the type-ahead window has the keyboard,
// before its condition is looked at.
enum class TypeAheadRoute : bool { kNo, kYes };

// One row per key: its codes, the type-ahead column, the condition, and what it does: a
// transmit editor key, one of the dispatcher's own actions, or a feature's entry (after which
// the transmit window is made current again where the row says so).
struct KeyDispatcher::Entry {
  std::uint8_t first;
  std::uint8_t last;
  TypeAheadRoute typeAhead;
  Condition condition;
  void (TransmitEditor::*edit)();
  void (KeyDispatcher::*action)();
  std::function<void()> SessionActions::*hook;
  bool thenSelectTransmit;
};

namespace {
using D = KeyDispatcher;
using E = TransmitEditor;
}  // namespace

const KeyDispatcher::Entry* KeyDispatcher::Find(std::uint8_t code) {
  using C = Condition;
  using A = SessionActions;
  constexpr TypeAheadRoute kTa = TypeAheadRoute::kYes, kNo = TypeAheadRoute::kNo;
  static const std::array<Entry, 39> kTable = {{
      {0, 0, kTa, C::kAlways, nullptr, &D::TypeCharacter, nullptr, false},
      {3, 3, kTa, C::kAlways, nullptr, &D::CtrlC, nullptr, false},
      {4, 4, kNo, C::kAlways, nullptr, &D::CtrlD, nullptr, false},
      {8, 8, kTa, C::kAlways, &E::Backspace, nullptr, nullptr, false},
      {12, 12, kNo, C::kAsciiOrRtty, nullptr, &D::ExtendedMinus, nullptr, false},
      {13, 13, kNo, C::kNotTypeAhead, &E::Enter, nullptr, nullptr, false},
      {14, 14, kNo, C::kAlways, nullptr, &D::ExtendedBackspace, nullptr, false},
      {15, 15, kNo, C::kAlways, nullptr, nullptr, &A::runDosShell, false},
      {19, 19, kNo, C::kAlways, nullptr, nullptr, nullptr, false},
      {20, 20, kNo, C::kPacketNotTypeAhead, nullptr, &D::CtrlT, nullptr, false},
      {23, 23, kNo, C::kAlways, nullptr, &D::CtrlW, nullptr, false},
      {25, 25, kNo, C::kWordWrapNotTypeAhead, &E::DeleteLine, nullptr, nullptr, false},
      {45, 45, kNo, C::kAlways, nullptr, &D::Leave, nullptr, false},
      {59, 59, kNo, C::kAlways, nullptr, nullptr, &A::showSessionHelp, false},
      {60, 60, kNo, C::kNotTypeAhead, nullptr, nullptr, &A::togglePrinterEcho, true},
      {61, 61, kNo, C::kNotTypeAhead, nullptr, nullptr, &A::asciiSend, true},
      {62, 62, kNo, C::kNotTypeAhead, nullptr, nullptr, &A::asciiCapture, true},
      {63, 63, kNo, C::kNever, nullptr, nullptr, nullptr, false},
      {64, 64, kNo, C::kAlways, nullptr, &D::EnterReceiveScroll, nullptr, false},
      {65, 65, kNo, C::kPacketNotTypeAhead, nullptr, nullptr, &A::binarySend, true},
      {66, 66, kNo, C::kPacketNotTypeAhead, nullptr, nullptr, &A::binaryReceive, true},
      {67, 67, kNo, C::kPacket, nullptr, nullptr, &A::toggleTypeAhead, false},
      {68, 68, kNo, C::kPacket, nullptr, nullptr, &A::sendTypeAhead, false},
      {71, 71, kTa, C::kAlways, nullptr, &D::Home, nullptr, false},
      {72, 72, kTa, C::kAlways, nullptr, &D::EnterTransmitScroll, nullptr, false},
      {73, 73, kNo, C::kAlways, nullptr, &D::EnterTransmitScroll, nullptr, false},
      {75, 75, kTa, C::kWordWrap, &E::Left, nullptr, nullptr, false},
      {77, 77, kTa, C::kWordWrap, &E::Right, nullptr, nullptr, false},
      {79, 79, kTa, C::kAlways, &E::End, nullptr, nullptr, false},
      {80, 80, kTa, C::kAlways, nullptr, &D::EnterTransmitScroll, nullptr, false},
      {81, 81, kNo, C::kAlways, nullptr, &D::EnterTransmitScroll, nullptr, false},
      {82, 82, kNo, C::kAlways, nullptr, &D::ToggleInsertKey, nullptr, false},
      {83, 83, kTa, C::kAlways, &E::Delete, nullptr, nullptr, false},
      {84, 84, kNo, C::kNotPacket, nullptr, nullptr, &A::bufferSequenceSetup, false},
      {85, 85, kNo, C::kNotPacket, nullptr, &D::SendBufferSequence, nullptr, false},
      {88, 88, kNo, C::kAlways, nullptr, nullptr, &A::toggleClock, false},
      {94, 113, kNo, C::kNotPacket, nullptr, &D::MessageBufferKey, nullptr, false},
      {115, 115, kTa, C::kWordWrap, &E::WordLeft, nullptr, nullptr, false},
      {116, 116, kTa, C::kWordWrap, &E::WordRight, nullptr, nullptr, false},
  }};
  for (const Entry& entry : kTable) {
    if (code >= entry.first && code <= entry.last) return &entry;
  }
  return nullptr;
}

KeyDispatcher::KeyDispatcher(SessionServices& services, SessionState& state, SessionScreen& screen,
                             TransmitEditor& editor, SessionActions& actions)
    : services_(services), state_(state), screen_(screen), editor_(editor), actions_(actions) {}

bool KeyDispatcher::Holds(Condition condition) const {
  const bool packet = IsPacket(services_.modeWord);
  const bool typeAhead = state_.TypeAheadActive;
  switch (condition) {
    case Condition::kAlways:
      return true;
    case Condition::kNever:
      return false;
    case Condition::kNotTypeAhead:
      return !typeAhead;
    case Condition::kPacket:
      return packet;
    case Condition::kPacketNotTypeAhead:
      return packet && !typeAhead;
    case Condition::kNotPacket:
      return !packet;
    case Condition::kWordWrap:
      return state_.WordWrap;
    case Condition::kWordWrapNotTypeAhead:
      return state_.WordWrap && !typeAhead;
    case Condition::kAsciiOrRtty:
      return ModeIs(services_.modeWord, "ascii") || ModeIs(services_.modeWord, "rtty");
  }
  return false;
}

// Each editor keeps its own cursor: the transmit editor the TransmitCursor, which the screen
// cursor is moved to after every key; the type-ahead editor leaves the screen cursor at its
// position, which is kept as the TypeAheadCursor. Neither is copied into the other.
void KeyDispatcher::DispatchKey(std::uint8_t c, std::uint8_t s) {
  const bool typeAhead = state_.TypeAheadActive;
  if (!typeAhead) editor_.BeginKey();
  c_ = c;
  code_ = DispatchCode(c, s);
  Act(Find(code_), typeAhead);

  screen::TextConsole& console = services_.console;
  if (state_.TypeAheadActive) {
    state_.TypeAheadCursor = {console.CursorX(), console.CursorY()};
  } else {
    console.MoveCursor(editor_.Column(), editor_.Row());
  }
}

void KeyDispatcher::Act(const Entry* entry, bool typeAhead) {
  if (entry != nullptr && typeAhead && entry->typeAhead == TypeAheadRoute::kYes) {
    if (actions_.typeAheadKey) actions_.typeAheadKey(c_, code_);
  } else if (entry == nullptr || !Holds(entry->condition)) {
    ErrorBeep(services_.console);
  } else if (entry->edit != nullptr) {
    (editor_.*(entry->edit))();
  } else if (entry->action != nullptr) {
    (this->*entry->action)();
  } else if (entry->hook != nullptr) {
    RunHook(actions_.*(entry->hook));
    if (entry->thenSelectTransmit) SelectTransmitWindow();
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
  editor_.SetRow(console.CursorY());
  port.SendByte(keys::kCtrlC);
}

void KeyDispatcher::CtrlD() {
  if (!actions_.clockTick) return;
  state_.ClockSetRequest = true;
  actions_.clockTick();
}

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
  services_.port.SendString(std::string_view(command, sizeof command));
}

void KeyDispatcher::CtrlW() {
  if (ModeIs(services_.modeWord, "amtor")) {
    services_.port.SendByte(keys::kCtrlW);
  } else if (!IsPacket(services_.modeWord)) {
    ErrorBeep(services_.console);
    state_.WordWrap = false;
  } else if (state_.TypeAheadActive) {
    ErrorBeep(services_.console);
  } else {
    screen_.ToggleWordWrap();
    editor_.WordWrapSwitched();
  }
}

void KeyDispatcher::Leave() {
  state_.LeaveRequested = true;
}

void KeyDispatcher::ToggleInsertKey() {
  screen_.ToggleInsert();
}

void KeyDispatcher::MessageBufferKey() {
  if (code_ <= 103) {
    if (!actions_.sendMessageBuffer) return;
    actions_.sendMessageBuffer(code_ - 93);
    FollowSentText();
  } else if (actions_.editMessageBuffer) {
    if (actions_.editMessageBuffer(code_ - 103)) services_.windows.CloseBox();
    SelectTransmitWindow();
  }
}

void KeyDispatcher::SendBufferSequence() {
  if (!actions_.bufferSequenceSend) return;
  actions_.bufferSequenceSend();
  FollowSentText();
}

// Typing carries on where the sent text ended, not where the cursor stood before the key.
void KeyDispatcher::FollowSentText() {
  const screen::TextConsole& console = services_.console;
  editor_.SetColumn(console.CursorX());
  editor_.SetRow(console.CursorY());
}

void KeyDispatcher::Home() {
  if (!state_.WordWrap || editor_.Column() == 1) {
    EnterTransmitScroll();
  } else {
    editor_.Home();
  }
}

void KeyDispatcher::EnterTransmitScroll() {
  if (actions_.transmitScrollMode) {
    actions_.transmitScrollMode(state_.CurrentLine.view().substr(0, 80));
  }
}

void KeyDispatcher::EnterReceiveScroll() {
  SelectTransmitWindow();
  if (actions_.receiveScrollMode) {
    actions_.receiveScrollMode(state_.CurrentLine.view().substr(0, 80));
  }
}

void KeyDispatcher::SelectTransmitWindow() {
  screen::SelectTransmitWindow(services_.console, services_.settings, state_.TransmitCursor,
                               state_.InsertMode);
}

}  // namespace toblix::session
