#include "session/key_dispatcher.hpp"

#include <array>

#include "screen/session_windows.hpp"
#include "session/error_beep.hpp"

namespace toblix::session {

namespace {

constexpr std::uint8_t kCtrlC = 0x03;
constexpr std::uint8_t kCtrlT = 0x14;
constexpr std::uint8_t kCtrlW = 0x17;
constexpr std::uint8_t kCr = 0x0D;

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
  if (c == 27 && code == 0) code = 45;
  return code;
}

enum class KeyDispatcher::Condition : std::uint8_t {
  kAlways,
  kNever,
  kNotTypeAhead,
  kPacket,
  kPacketNotTypeAhead,
  kNotPacket,
  kWordWrapOrTypeAhead,
  kWordWrapNotTypeAhead,
  kAsciiOrRtty,
};

struct KeyDispatcher::Entry {
  std::uint8_t first;
  std::uint8_t last;
  Condition condition;
  void (KeyDispatcher::*action)();
  std::function<void()> SessionActions::*hook;
  bool thenSelectTransmit;
};

namespace {
using D = KeyDispatcher;
}  // namespace

const KeyDispatcher::Entry* KeyDispatcher::Find(std::uint8_t code) {
  using C = Condition;
  using A = SessionActions;
  static const std::array<Entry, 38> kTable = {{
      {0, 0, C::kAlways, &D::TypeCharacter, nullptr, false},
      {3, 3, C::kAlways, &D::CtrlC, nullptr, false},
      {4, 4, C::kAlways, &D::CtrlD, nullptr, false},
      {8, 8, C::kAlways, &D::EditorKey, nullptr, false},
      {12, 12, C::kAsciiOrRtty, &D::ExtendedMinus, nullptr, false},
      {13, 13, C::kNotTypeAhead, &D::EditorKey, nullptr, false},
      {14, 14, C::kAlways, &D::ExtendedBackspace, nullptr, false},
      {15, 15, C::kAlways, nullptr, &A::runDosShell, false},
      {19, 19, C::kAlways, nullptr, nullptr, false},
      {20, 20, C::kPacketNotTypeAhead, &D::CtrlT, nullptr, false},
      {23, 23, C::kAlways, &D::CtrlW, nullptr, false},
      {25, 25, C::kWordWrapNotTypeAhead, &D::EditorKey, nullptr, false},
      {45, 45, C::kAlways, &D::Leave, nullptr, false},
      {59, 59, C::kAlways, nullptr, &A::showSessionHelp, false},
      {60, 60, C::kNotTypeAhead, nullptr, &A::togglePrinterEcho, true},
      {61, 61, C::kNotTypeAhead, nullptr, &A::asciiSend, true},
      {62, 62, C::kNotTypeAhead, nullptr, &A::asciiCapture, true},
      {63, 63, C::kNever, nullptr, nullptr, false},
      {64, 64, C::kAlways, &D::EnterReceiveScroll, nullptr, false},
      {65, 65, C::kPacketNotTypeAhead, nullptr, &A::binarySend, true},
      {66, 66, C::kPacketNotTypeAhead, nullptr, &A::binaryReceive, true},
      {67, 67, C::kPacket, nullptr, &A::toggleTypeAhead, false},
      {68, 68, C::kPacket, nullptr, &A::sendTypeAhead, false},
      {71, 71, C::kAlways, &D::Home, nullptr, false},
      {72, 72, C::kAlways, &D::ScrollKey, nullptr, false},
      {73, 73, C::kAlways, &D::EnterTransmitScroll, nullptr, false},
      {75, 75, C::kWordWrapOrTypeAhead, &D::EditorKey, nullptr, false},
      {77, 77, C::kWordWrapOrTypeAhead, &D::EditorKey, nullptr, false},
      {79, 79, C::kAlways, &D::EditorKey, nullptr, false},
      {80, 80, C::kAlways, &D::ScrollKey, nullptr, false},
      {81, 81, C::kAlways, &D::EnterTransmitScroll, nullptr, false},
      {82, 82, C::kAlways, &D::ToggleInsertKey, nullptr, false},
      {83, 83, C::kAlways, &D::EditorKey, nullptr, false},
      {84, 84, C::kNotPacket, nullptr, &A::bufferSequenceSetup, false},
      {85, 85, C::kNotPacket, &D::SendBufferSequence, nullptr, false},
      {88, 88, C::kAlways, nullptr, &A::toggleClock, false},
      {94, 113, C::kNotPacket, &D::MessageBufferKey, nullptr, false},
      {115, 116, C::kWordWrapOrTypeAhead, &D::EditorKey, nullptr, false},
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
    case Condition::kWordWrapOrTypeAhead:
      return state_.WordWrap || typeAhead;
    case Condition::kWordWrapNotTypeAhead:
      return state_.WordWrap && !typeAhead;
    case Condition::kAsciiOrRtty:
      return ModeIs(services_.modeWord, "ascii") || ModeIs(services_.modeWord, "rtty");
  }
  return false;
}

void KeyDispatcher::DispatchKey(std::uint8_t c, std::uint8_t s) {
  editor_.BeginKey();
  c_ = c;
  code_ = DispatchCode(c, s);
  const Entry* entry = Find(code_);
  if (entry == nullptr || !Holds(entry->condition)) {
    ErrorBeep(services_.console);
  } else if (entry->action != nullptr) {
    (this->*entry->action)();
  } else if (entry->hook != nullptr) {
    RunHook(actions_.*(entry->hook));
    if (entry->thenSelectTransmit) SelectTransmitWindow();
  }

  screen::TextConsole& console = services_.console;
  if (!state_.TypeAheadActive) console.MoveCursor(editor_.Column(), editor_.Row());
  const screen::Position here{console.CursorX(), console.CursorY()};
  state_.TransmitCursor = here;
  state_.TypeAheadCursor = here;
}

void KeyDispatcher::TypeCharacter() {
  if (state_.TypeAheadActive) {
    if (actions_.typeAheadKey) actions_.typeAheadKey(c_, code_);
    return;
  }
  editor_.Type(static_cast<char>(c_));
}

void KeyDispatcher::EditorKey() {
  if (state_.TypeAheadActive) {
    if (actions_.typeAheadKey) actions_.typeAheadKey(c_, code_);
    return;
  }
  switch (code_) {
    case 8:
      editor_.Backspace();
      break;
    case 13:
      editor_.Enter();
      break;
    case 25:
      editor_.DeleteLine();
      break;
    case 75:
      editor_.Left();
      break;
    case 77:
      editor_.Right();
      break;
    case 79:
      editor_.End();
      break;
    case 83:
      editor_.Delete();
      break;
    case 115:
      editor_.WordLeft();
      break;
    case 116:
      editor_.WordRight();
      break;
    default:
      break;
  }
}

// Outside packet mode Ctrl-C and the key after it travel to the TNC as a pair. The following
// key is read whole: an extended key goes as 00h and its scan code is dropped, so it cannot
// linger and be typed into the editor on the next pass.
void KeyDispatcher::CtrlC() {
  tnc::SerialPort& port = services_.port;
  screen::TextConsole& console = services_.console;
  if (!IsPacket(services_.modeWord)) {
    port.SendByte(kCtrlC);
    const std::uint8_t next = console.GetKey();
    if (next == 0) console.GetKey();
    port.SendByte(next);
    return;
  }
  if (state_.TypeAheadActive) {
    if (actions_.typeAheadKey) actions_.typeAheadKey(c_, code_);
    return;
  }
  console.WriteText(static_cast<char>(kCtrlC));
  console.NewLine();
  editor_.SetRow(console.CursorY());
  port.SendByte(kCtrlC);
}

void KeyDispatcher::CtrlD() {
  if (!actions_.clockTick) return;
  state_.ClockSetRequest = true;
  actions_.clockTick();
  editor_.SetRow(state_.TransmitCursor.y);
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
  console.WriteText(static_cast<char>(kCtrlT));
  console.NewLine();
  editor_.SetRow(console.CursorY());
  const char command[] = {static_cast<char>(kCtrlT), static_cast<char>(kCr)};
  services_.port.SendString(std::string_view(command, sizeof command));
}

void KeyDispatcher::CtrlW() {
  if (ModeIs(services_.modeWord, "amtor")) {
    services_.port.SendByte(kCtrlW);
  } else if (!IsPacket(services_.modeWord)) {
    ErrorBeep(services_.console);
    state_.WordWrap = false;
  } else if (state_.TypeAheadActive) {
    ErrorBeep(services_.console);
  } else {
    screen_.ToggleWordWrap();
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
    actions_.editMessageBuffer(code_ - 103);
    services_.windows.CloseBox();
    SelectTransmitWindow();
    editor_.SetColumn(state_.TransmitCursor.x);
    editor_.SetRow(state_.TransmitCursor.y);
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
  if (state_.TypeAheadActive) {
    if (actions_.typeAheadKey) actions_.typeAheadKey(c_, code_);
  } else if (!state_.WordWrap || editor_.Column() == 1) {
    EnterTransmitScroll();
  } else {
    editor_.Home();
  }
}

void KeyDispatcher::ScrollKey() {
  if (state_.TypeAheadActive) {
    if (actions_.typeAheadKey) actions_.typeAheadKey(c_, code_);
    return;
  }
  EnterTransmitScroll();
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
