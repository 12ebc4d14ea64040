// The session screen's fixed rows: frames on rows 2 and 18, the indicator line on row 23 and
// the key bar on rows 24-25, drawn from the tables below. Positions are 1-based screen
// (column, row); every bar row ends before column 80, so drawing a bar never scrolls.
#include "session/session_screen.hpp"

#include <iterator>
#include <string_view>
#include <utility>

#include "screen/direct_screen.hpp"
#include "screen/session_windows.hpp"
#include "session/feature_registry.hpp"

namespace toblix::session {

namespace {

using screen::TextConsole;

constexpr char kDoubleLine = '\xCD';
constexpr char kSingleLine = '\xC4';
constexpr std::string_view kSlotOff = "\xC4\xC4\xC4";
constexpr int kFrameLead = 4;
constexpr int kIndicatorRow = 23;
constexpr int kInsColumn = 62;
constexpr int kWrpColumn = 58;

// ---- Key bars ----

enum class Role : std::uint8_t { kKeyName, kLabel };

struct BarSegment {
  int column;
  int row;
  Role role;
  std::string_view text;
  int key;  // the function key the segment belongs to
};

constexpr BarSegment kSessionBar[] = {
    {1, 24, Role::kKeyName, " F1", 1},   {4, 24, Role::kLabel, "-Help        ", 1},
    {17, 24, Role::kKeyName, "F3", 3},   {19, 24, Role::kLabel, "-Ascii Snd      ", 3},
    {35, 24, Role::kKeyName, "F5", 5},   {37, 24, Role::kLabel, "-Zoom       ", 5},
    {49, 24, Role::kKeyName, "F7", 7},   {51, 24, Role::kLabel, "-Bin Snd     ", 7},
    {64, 24, Role::kKeyName, "F9", 9},   {66, 24, Role::kLabel, "-Type Buff On ", 9},
    {1, 25, Role::kKeyName, " F2", 2},   {4, 25, Role::kLabel, "-Print On    ", 2},
    {17, 25, Role::kKeyName, "F4", 4},   {19, 25, Role::kLabel, "-Ascii Rec      ", 4},
    {35, 25, Role::kKeyName, "F6", 6},   {37, 25, Role::kLabel, "-Toggle     ", 6},
    {49, 25, Role::kKeyName, "F8", 8},   {51, 25, Role::kLabel, "-Bin Rec     ", 8},
    {64, 25, Role::kKeyName, "F10", 10}, {67, 25, Role::kLabel, "-Snd Buff On ", 10},
};

constexpr BarSegment kAltBar[] = {
    {1, 24, Role::kKeyName, "  F1", 1},  {5, 24, Role::kLabel, "-Buffer 1     ", 1},
    {19, 24, Role::kKeyName, "F3", 3},   {21, 24, Role::kLabel, "-Buffer 3     ", 3},
    {35, 24, Role::kKeyName, "F5", 5},   {37, 24, Role::kLabel, "-Buffer 5     ", 5},
    {51, 24, Role::kKeyName, "F7", 7},   {53, 24, Role::kLabel, "-Buffer 7     ", 7},
    {67, 24, Role::kKeyName, "F9", 9},   {69, 24, Role::kLabel, "-Buffer 9 ", 9},
    {1, 25, Role::kKeyName, "  F2", 2},  {5, 25, Role::kLabel, "-Buffer 2     ", 2},
    {19, 25, Role::kKeyName, "F4", 4},   {21, 25, Role::kLabel, "-Buffer 4     ", 4},
    {35, 25, Role::kKeyName, "F6", 6},   {37, 25, Role::kLabel, "-Buffer 6     ", 6},
    {51, 25, Role::kKeyName, "F8", 8},   {53, 25, Role::kLabel, "-Buffer 8     ", 8},
    {67, 25, Role::kKeyName, "F10", 10}, {70, 25, Role::kLabel, "-Buffer 10", 10},
};

constexpr BarSegment kCtrlBar[] = {
    {1, 24, Role::kKeyName, "F1", 1},    {3, 24, Role::kLabel, "-Snd Buff 1   ", 1},
    {17, 24, Role::kKeyName, "F3", 3},   {19, 24, Role::kLabel, "-Snd Buff 3   ", 3},
    {33, 24, Role::kKeyName, "F5", 5},   {35, 24, Role::kLabel, "-Snd Buff 5   ", 5},
    {49, 24, Role::kKeyName, "F7", 7},   {51, 24, Role::kLabel, "-Snd Buff 7   ", 7},
    {65, 24, Role::kKeyName, "F9", 9},   {67, 24, Role::kLabel, "-Snd Buff 9 ", 9},
    {1, 25, Role::kKeyName, "F2", 2},    {3, 25, Role::kLabel, "-Snd Buff 2   ", 2},
    {17, 25, Role::kKeyName, "F4", 4},   {19, 25, Role::kLabel, "-Snd Buff 4   ", 4},
    {33, 25, Role::kKeyName, "F6", 6},   {35, 25, Role::kLabel, "-Snd Buff 6   ", 6},
    {49, 25, Role::kKeyName, "F8", 8},   {51, 25, Role::kLabel, "-Snd Buff 8   ", 8},
    {65, 25, Role::kKeyName, "F10", 10}, {68, 25, Role::kLabel, "-Snd Buff 10", 10},
};

// Written over the greyed session bar in scroll mode: the two keys that work there.
constexpr BarSegment kScrollKeys[] = {
    {35, 24, Role::kKeyName, "F5", 5},
    {37, 24, Role::kLabel, "-Zoom", 5},
    {35, 25, Role::kKeyName, "F6", 6},
    {37, 25, Role::kLabel, "-Toggle", 6},
};

int SegmentColour(const config::Settings& settings, const BarSegment& segment, bool usable) {
  if (!usable) return settings.NonSelectableColour;
  return segment.role == Role::kKeyName ? settings.HighLight : settings.MenText;
}

template <std::size_t N, typename Usable>
void WriteSegments(TextConsole& console, const config::Settings& settings,
                   const BarSegment (&segments)[N], int row, Usable usable) {
  for (const BarSegment& segment : segments) {
    if (segment.row != row) continue;
    console.SetTextColour(SegmentColour(settings, segment, usable(segment.key)));
    console.MoveCursor(segment.column, segment.row);
    console.WriteText(segment.text);
  }
}

template <std::size_t N, typename Usable>
void DrawBar(TextConsole& console, const config::Settings& settings,
             const BarSegment (&segments)[N], Usable usable) {
  console.SetTextBackground(settings.MenuBackgroundColour);
  for (int row : {24, 25}) {
    console.MoveCursor(1, row);
    console.ClearToEol();
    WriteSegments(console, settings, segments, row, usable);
  }
}

void EndBar(TextConsole& console, const config::Settings& settings) {
  console.SetTextBackground(settings.BackgroundColour);
}

template <std::size_t N>
void DrawUsableBar(TextConsole& console, const config::Settings& settings,
                   const BarSegment (&segments)[N]) {
  DrawBar(console, settings, segments, [](int) { return true; });
  EndBar(console, settings);
}

// ---- State slots ----

struct SlotPlace {
  int column;
  int row;
  std::string_view idleText;
};

constexpr SlotPlace PlaceOf(StateSlot slot) {
  switch (slot) {
    case StateSlot::kPrinterEcho:
      return {11, 25, "On "};
    case StateSlot::kAsciiSend:
      return {26, 24, "Snd"};
    case StateSlot::kAsciiReceive:
      return {26, 25, "Rec"};
    case StateSlot::kBinarySend:
      return {56, 24, "Snd"};
    case StateSlot::kBinaryReceive:
      return {56, 25, "Rec"};
    case StateSlot::kTypeAhead:
      return {77, 24, "On "};
  }
  return {77, 24, "On "};
}

// ---- Indicator slots on row 23 ----

void WriteIndicator(TextConsole& console, const config::Settings& settings, int column,
                    std::string_view text, bool on) {
  screen::DirectWrite(console, column, kIndicatorRow,
                      on ? settings.IndicatorTextColour : settings.Seperator,
                      settings.BackgroundColour, on ? text : kSlotOff);
}

struct LockIndicator {
  bool screen::ShiftFlags::*on;
  int column;
  std::string_view text;
};

constexpr LockIndicator kLocks[] = {
    {&screen::ShiftFlags::capsLock, 66, "CAP"},
    {&screen::ShiftFlags::numLock, 70, "NUM"},
    {&screen::ShiftFlags::scrollLock, 74, "SCR"},
};

}  // namespace

void DrawFrameLine(TextConsole& console, const config::Settings& settings, int row,
                   std::string_view title, bool active) {
  const char line = active ? kDoubleLine : kSingleLine;
  const int run = screen::kColumns - kFrameLead - static_cast<int>(title.size());
  console.MoveCursor(1, row);
  console.ClearToEol();
  console.SetTextColour(settings.Seperator);
  for (int i = 0; i < kFrameLead; ++i)
    console.WriteText(line);
  console.SetTextColour(settings.IndicatorTextColour);
  console.WriteText(title);
  console.SetTextColour(settings.Seperator);
  for (int i = 0; i < run; ++i)
    console.WriteText(line);
}

void DrawReceiveFrame(TextConsole& console, const config::Settings& settings, bool active) {
  DrawFrameLine(console, settings, 2, "[ Receive Window ]", active);
}

void DrawTransmitFrame(TextConsole& console, const config::Settings& settings, bool active) {
  DrawFrameLine(console, settings, 18, "[ Transmit Window ]", active);
}

void DrawSeparatorLine(TextConsole& console, const config::Settings& settings) {
  console.MoveCursor(1, kIndicatorRow);
  console.SetTextBackground(settings.BackgroundColour);
  console.SetTextColour(settings.Seperator);
  for (int i = 0; i < screen::kColumns; ++i)
    console.WriteText(kSingleLine);
}

void DrawMenuKeyBar(TextConsole& console, const config::Settings& settings) {
  // Only the help key works on the main menu.
  DrawBar(console, settings, kSessionBar, [](int key) { return key == 1; });
  EndBar(console, settings);
}

void DrawSessionKeyBar(TextConsole& console, const config::Settings& settings,
                       const ModeWord& modeWord) {
  const bool packet = IsPacket(modeWord);
  // Zoom works only inside receive scroll mode; F7 to F10 are packet-mode features.
  DrawBar(console, settings, kSessionBar,
          [packet](int key) { return key != 5 && (key < 7 || packet); });
  EndBar(console, settings);
}

void DrawScrollKeyBar(TextConsole& console, const config::Settings& settings) {
  DrawBar(console, settings, kSessionBar, [](int) { return false; });
  for (int row : {24, 25})
    WriteSegments(console, settings, kScrollKeys, row, [](int) { return true; });
  EndBar(console, settings);
}

void DrawAltKeyBar(TextConsole& console, const config::Settings& settings) {
  DrawUsableBar(console, settings, kAltBar);
}

void DrawCtrlKeyBar(TextConsole& console, const config::Settings& settings) {
  DrawUsableBar(console, settings, kCtrlBar);
}

void MarkStateSlot(TextConsole& console, const config::Settings& settings, StateSlot slot,
                   bool running) {
  const SlotPlace place = PlaceOf(slot);
  console.MoveCursor(place.column, place.row);
  if (running) {
    console.SetTextBackground(settings.SelectedItemBackground);
    console.SetTextColour(settings.SelectedItemTextColour);
    console.WriteText("Off");
  } else {
    console.SetTextBackground(settings.MenuBackgroundColour);
    console.SetTextColour(settings.MenText);
    console.WriteText(place.idleText);
  }
  console.SetTextBackground(settings.BackgroundColour);
}

SessionScreen::SessionScreen(SessionServices& services, SessionState& state,
                             const FeatureRegistry& features)
    : services_(services), state_(state), features_(features), transmit_(services, state) {}

KeyboardWindow& SessionScreen::Keyboard() {
  if (KeyboardTakeover* taken = features_.TakenKeyboard()) return *taken;
  return transmit_;
}

void SessionScreen::SelectKeyboardWindow() {
  Keyboard().Select();
}

void SessionScreen::RemarkStateSlots() {
  TextConsole& console = services_.console;
  screen::SelectFullScreen(console);
  features_.MarkRunningSlots(console, services_.settings);
  SelectKeyboardWindow();
}

void SessionScreen::ToggleInsert() {
  state_.InsertMode = !state_.InsertMode;
  screen::SelectFullScreen(services_.console);
  WriteIndicator(services_.console, services_.settings, kInsColumn, "INS", state_.InsertMode);
  // Selecting the window sets the cursor shape: underline to insert, block to overwrite.
  SelectKeyboardWindow();
}

void SessionScreen::ToggleWordWrap() {
  state_.WordWrap = !state_.WordWrap;
  screen::SelectFullScreen(services_.console);
  WriteIndicator(services_.console, services_.settings, kWrpColumn, "WRP", state_.WordWrap);
  // Always the transmit window: an editor taking the keyboard calls this around its own window
  // switch.
  screen::SelectTransmitWindow(services_.console, services_.settings, state_.TransmitCursor,
                               state_.InsertMode);
}

void SessionScreen::RefreshLockIndicators() {
  const screen::ShiftFlags shift = services_.console.ShiftState();
  for (std::size_t i = 0; i < std::size(kLocks); ++i) {
    const LockIndicator& lock = kLocks[i];
    if (shift.*lock.on) {
      WriteIndicator(services_.console, services_.settings, lock.column, lock.text, true);
      lockShown_[i] = true;
    } else if (lockShown_[i]) {
      lockShown_[i] = false;
      WriteIndicator(services_.console, services_.settings, lock.column, lock.text, false);
    }
  }
}

void SessionScreen::UpdateKeyBarForModifiers() {
  TextConsole& console = services_.console;
  if (IsPacket(services_.modeWord) || !console.SeesModifiers()) return;
  const screen::ShiftFlags shift = console.ShiftState();
  const Millis now = console.GetClock().Now();
  UpdateModifier(alt_, shift.alt, 1, DrawAltKeyBar, now);
  UpdateModifier(ctrl_, shift.ctrl, 2, DrawCtrlKeyBar, now);
}

void SessionScreen::UpdateModifier(Modifier& modifier, bool down, int barState, DrawBar draw,
                                   Millis now) {
  TextConsole& console = services_.console;
  if (down && !modifier.held) {
    modifier.held = true;
    modifier.since = now;
  }
  // Letting go while the session bar shows starts the hold over again.
  if (!down && keyBarState_ == 0) modifier.held = false;

  if (down && keyBarState_ == 0 && now - modifier.since >= kModifierHoldTime) {
    keyBarState_ = barState;
    screen::HideCursor(console);
    screen::SelectFullScreen(console);
    draw(console, services_.settings);
    screen::SelectTransmitWindow(console, services_.settings, state_.TransmitCursor,
                                 state_.InsertMode);
  } else if (keyBarState_ == barState && !down) {
    keyBarState_ = 0;
    modifier = {};
    screen::HideCursor(console);
    screen::SelectFullScreen(console);
    DrawSessionKeyBar(console, services_.settings, services_.modeWord);
    RemarkStateSlots();
  }
}

std::optional<Millis> SessionScreen::NextDeadline() const {
  if (keyBarState_ != 0) return services_.console.GetClock().Now() + kModifierReleasePoll;
  std::optional<Millis> due;
  // With the session bar showing, a set held flag means the key was down on the last pass.
  for (const Modifier* modifier : {&alt_, &ctrl_}) {
    if (!modifier->held) continue;
    const Millis at = modifier->since + kModifierHoldTime;
    if (!due || at < *due) due = at;
  }
  return due;
}

}  // namespace toblix::session
