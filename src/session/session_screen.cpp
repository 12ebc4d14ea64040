// The session screen's fixed rows: frames on rows 2 and 18, the indicator line on row 23 and
// the key bar on rows 24-25, drawn from the tables below. Positions are 1-based screen
// (column, row); every bar row ends before column 80, so drawing a bar never scrolls.
#include "session/session_screen.hpp"

#include <algorithm>
#include <array>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>

#include "base/line_path.hpp"
#include "screen/direct_screen.hpp"
#include "screen/session_windows.hpp"
#include "session/feature_registry.hpp"

namespace toblix::session {

namespace {

using screen::TextConsole;

constexpr char kDoubleLine = '\xCD';
constexpr char kSingleLine = '\xC4';
// An unlit indicator is written as the same line characters, in the same colour, that
// DrawSeparatorLine puts on row 23, so an empty slot reads as part of the separator.
constexpr std::string_view kSlotOff = "\xC4\xC4\xC4";
constexpr int kFrameLead = 4;
constexpr int kIndicatorRow = 23;
constexpr int kInsColumn = 62;
constexpr int kWrpColumn = 58;
constexpr int kSlotWidth = 3;  // "Off"

// ---- Key bars ----

// Where one function key stands on a bar: its name and then its label, which is written padded
// to its width. Odd keys are on row 24, even keys on row 25.
struct KeyPlace {
  // The key number finds the place and also decides its row through RowOf; the table holds no row
  // of its own.
  int key;
  int nameColumn;
  std::string_view name;
  // Equals nameColumn plus the length of name, leading blanks included: " F1" at column 1 puts its
  // label at 4, and "F10" at 64 puts its label at 67. A change to a name has to move this too.
  int labelColumn;
  // Runs up to the column before the next name on the row, so there is no spare gap between keys.
  // Padded cuts a longer label here before it can reach its neighbour.
  int labelWidth;
};

using BarLayout = std::array<KeyPlace, kBarKeys>;

// On row 24 the F1 label covers columns 4-16 and F3 starts at 17; the row ends with F9 at 66 + 14
// - 1 = 79. F10 has a longer name, so its label starts one column later and is one narrower,
// ending at 79 as well.
constexpr BarLayout kSessionBar = {{
    {1, 1, " F1", 4, 13},
    {3, 17, "F3", 19, 16},
    {5, 35, "F5", 37, 12},
    {7, 49, "F7", 51, 13},
    {9, 64, "F9", 66, 14},
    {2, 1, " F2", 4, 13},
    {4, 17, "F4", 19, 16},
    {6, 35, "F6", 37, 12},
    {8, 49, "F8", 51, 13},
    {10, 64, "F10", 67, 13},
}};

constexpr BarLayout kAltBar = {{
    {1, 1, "  F1", 5, 14},
    {3, 19, "F3", 21, 14},
    {5, 35, "F5", 37, 14},
    {7, 51, "F7", 53, 14},
    {9, 67, "F9", 69, 10},
    {2, 1, "  F2", 5, 14},
    {4, 19, "F4", 21, 14},
    {6, 35, "F6", 37, 14},
    {8, 51, "F8", 53, 14},
    {10, 67, "F10", 70, 10},
}};

// The last labels end at 67 + 12 - 1 = 78 and 68 + 12 - 1 = 79, so widening F10 by even one would
// write into column 80.
constexpr BarLayout kCtrlBar = {{
    {1, 1, "F1", 3, 14},
    {3, 17, "F3", 19, 14},
    {5, 33, "F5", 35, 14},
    {7, 49, "F7", 51, 14},
    {9, 65, "F9", 67, 12},
    {2, 1, "F2", 3, 14},
    {4, 17, "F4", 19, 14},
    {6, 33, "F6", 35, 14},
    {8, 49, "F8", 51, 14},
    {10, 65, "F10", 68, 12},
}};

constexpr int RowOf(int key) {
  return key % 2 == 1 ? 24 : 25;
}

// The returned reference points into the constexpr table, so it stays valid. A key that is not in
// the layout yields the first entry, F1's place, rather than an error.
constexpr const KeyPlace& PlaceOf(const BarLayout& layout, int key) {
  for (const KeyPlace& place : layout) {
    if (place.key == key) return place;
  }
  return layout.front();
}

// Cuts as well as pads: with width 13, a 4-character label gains 9 blanks and a 15-character one
// loses its last 2. The result is exactly width characters long, so it covers whatever stood in
// the field before.
std::string Padded(std::string_view text, int width) {
  std::string padded(text.substr(0, static_cast<std::size_t>(width)));
  padded.resize(static_cast<std::size_t>(width), ' ');
  return padded;
}

// How a key is written: greyed, usable with its label padded, or usable with only the label's
// own text, as it is written over a greyed bar.
enum class Look : std::uint8_t { kGreyed, kUsable, kUsableUnpadded };

// One key's name and label; a key no feature labelled is left blank.
void WriteKey(TextConsole& console, const config::Settings& settings, const KeyPlace& place,
              const KeyLabel& label, Look look) {
  // Returns before the name is written too, so an unlabelled key leaves no lone "F5" on the bar.
  // The background is not set here: the caller must have the menu background current.
  if (label.text.empty()) return;
  const int row = RowOf(place.key);
  const bool usable = look != Look::kGreyed;
  console.SetTextColour(usable ? settings.HighLight : settings.NonSelectableColour);
  console.MoveCursor(place.nameColumn, row);
  console.WriteText(place.name);
  console.SetTextColour(usable ? settings.MenText : settings.NonSelectableColour);
  console.MoveCursor(place.labelColumn, row);
  console.WriteText(look == Look::kUsableUnpadded ? std::string(label.text)
                                                  : Padded(label.text, place.labelWidth));
}

// Clears and fills one row at a time, asking usable about each label to choose its colours. It
// leaves the menu background set, which lets DrawModeKeyBar write more keys on top; each caller
// finishes with EndBar.
template <typename Usable>
void DrawBar(TextConsole& console, const config::Settings& settings, const BarLayout& layout,
             const KeyBarLabels& labels, KeyBar bar, Usable usable) {
  console.SetTextBackground(settings.MenuBackgroundColour);
  for (int row : {24, 25}) {
    console.MoveCursor(1, row);
    console.ClearToEol();
    for (const KeyPlace& place : layout) {
      if (RowOf(place.key) != row) continue;
      const KeyLabel& label = labels.Of(bar, place.key);
      WriteKey(console, settings, place, label, usable(label) ? Look::kUsable : Look::kGreyed);
    }
  }
}

// Puts the normal background back, so that text written after a bar does not carry on in the
// menu's colour.
void EndBar(TextConsole& console, const config::Settings& settings) {
  console.SetTextBackground(settings.BackgroundColour);
}

// For the Alt and Ctrl bars, which show every labelled key as usable without looking at the
// label's use.
void DrawUsableBar(TextConsole& console, const config::Settings& settings, const BarLayout& layout,
                   const KeyBarLabels& labels, KeyBar bar) {
  DrawBar(console, settings, layout, labels, bar, [](const KeyLabel&) { return true; });
  EndBar(console, settings);
}

// ---- Indicator slots on row 23 ----

void WriteIndicator(TextConsole& console, const config::Settings& settings, int column,
                    std::string_view text, bool on) {
  screen::DirectWrite(console, column, kIndicatorRow,
                      on ? settings.IndicatorTextColour : settings.Seperator,
                      settings.BackgroundColour, on ? text : kSlotOff);
}

// Ties a flag in ShiftFlags to its slot through a member pointer, so one loop serves all the
// locks.
struct LockIndicator {
  bool screen::ShiftFlags::*on;
  int column;
  std::string_view text;
};

// The position in this table is also the index into lockShown_, so a new entry needs room there.
// Slots are three wide and stand four apart, carrying on from WRP at 58 and INS at 62, with one
// line character left between them.
constexpr LockIndicator kLocks[] = {
    {&screen::ShiftFlags::capsLock, 66, "CAP"},
    {&screen::ShiftFlags::numLock, 70, "NUM"},
    {&screen::ShiftFlags::scrollLock, 74, "SCR"},
};

}  // namespace

// The text background is left as the caller set it, unlike in DrawSeparatorLine.
void DrawFrameLine(TextConsole& console, const config::Settings& settings, int row,
                   std::string_view title, bool active) {
  const char line = active ? kDoubleLine : kSingleLine;
  // Lead, title and run together make up the full width: the 18 characters of "[ Receive Window ]"
  // leave kColumns - 22 for the run. A title too long for the row makes this negative, and the
  // last loop then writes nothing.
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

// Overwrites the whole of row 23, indicators included, so INS and WRP have to be written after it.
void DrawSeparatorLine(TextConsole& console, const config::Settings& settings) {
  console.MoveCursor(1, kIndicatorRow);
  console.SetTextBackground(settings.BackgroundColour);
  console.SetTextColour(settings.Seperator);
  for (int i = 0; i < screen::kColumns; ++i)
    console.WriteText(kSingleLine);
}

void DrawMenuKeyBar(TextConsole& console, const config::Settings& settings,
                    const KeyBarLabels& labels) {
  // On the main menu F1 alone works.
  DrawBar(console, settings, kSessionBar, labels, KeyBar::kSession,
          [](const KeyLabel& label) { return label.key == 1; });
  EndBar(console, settings);
}

void DrawSessionKeyBar(TextConsole& console, const config::Settings& settings,
                       const KeyBarLabels& labels, const ModeWord& modeWord) {
  const bool packet = IsPacket(modeWord);
  DrawBar(console, settings, kSessionBar, labels, KeyBar::kSession,
          [packet](const KeyLabel& label) {
            // A packet-only key is greyed in the other modes, and a key with any other use is
            // greyed here in every mode.
            return label.use == KeyUse::kAlways || (label.use == KeyUse::kPacket && packet);
          });
  EndBar(console, settings);
}

// Greys the whole bar first and then writes the usable keys over it, so keys not in usableKeys
// need no handling of their own.
void DrawModeKeyBar(TextConsole& console, const config::Settings& settings,
                    const KeyBarLabels& labels, std::initializer_list<int> usableKeys) {
  DrawBar(console, settings, kSessionBar, labels, KeyBar::kSession,
          [](const KeyLabel&) { return false; });
  for (int row : {24, 25}) {
    for (int key : usableKeys) {
      if (RowOf(key) != row) continue;
      // The same text lands on the same columns as its greyed copy, so no padding is needed to
      // cover it. This look does not cut the label either, so the text itself has to fit its
      // labelWidth.
      WriteKey(console, settings, PlaceOf(kSessionBar, key), labels.Of(KeyBar::kSession, key),
               Look::kUsableUnpadded);
    }
  }
  EndBar(console, settings);
}

void DrawAltKeyBar(TextConsole& console, const config::Settings& settings,
                   const KeyBarLabels& labels) {
  DrawUsableBar(console, settings, kAltBar, labels, KeyBar::kAlt);
}

void DrawCtrlKeyBar(TextConsole& console, const config::Settings& settings,
                    const KeyBarLabels& labels) {
  DrawUsableBar(console, settings, kCtrlBar, labels, KeyBar::kCtrl);
}

// Switches three columns of a key's label between a highlighted "Off" and the label's own text.
// For F9 with an offset of 10 these are columns 76-78 of row 24. The position is a full-screen
// one, so the full screen must be selected first, as RemarkStateSlots does.
void MarkStateSlot(TextConsole& console, const config::Settings& settings,
                   const KeyBarLabels& labels, StateSlot slot, bool running) {
  const KeyPlace& place = PlaceOf(kSessionBar, slot.key);
  const std::string label = Padded(labels.Of(KeyBar::kSession, slot.key).text, place.labelWidth);
  console.MoveCursor(place.labelColumn + slot.offset, RowOf(slot.key));
  if (running) {
    console.SetTextBackground(settings.SelectedItemBackground);
    console.SetTextColour(settings.SelectedItemTextColour);
    console.WriteText("Off");
  } else {
    console.SetTextBackground(settings.MenuBackgroundColour);
    console.SetTextColour(settings.MenText);
    // The offset is held to the label's length because substr throws when it starts past the end;
    // a slot beyond the label then shows three blanks.
    console.WriteText(Padded(std::string_view(label).substr(
                                 std::min(label.size(), static_cast<std::size_t>(slot.offset))),
                             kSlotWidth));
  }
  console.SetTextBackground(settings.BackgroundColour);
}

SessionScreen::SessionScreen(SessionServices& services, SessionState& state,
                             const FeatureRegistry& features)
    : services_(services), state_(state), features_(features), transmit_(services, state) {}

// Looked up afresh on each call, so a feature that takes or gives back the keyboard changes where
// keys go from the next call on.
KeyboardWindow& SessionScreen::Keyboard() {
  if (KeyboardTakeover* taken = features_.TakenKeyboard()) return *taken;
  return transmit_;
}

TOBLIX_LINE_PATH void SessionScreen::SelectKeyboardWindow() {
  Keyboard().Select();
}

// Drawing the session bar writes plain labels over the "Off" marks of running features, so this
// has to follow such a redraw. It ends with the keyboard window selected again.
void SessionScreen::RemarkStateSlots() {
  TextConsole& console = services_.console;
  screen::SelectFullScreen(console);
  features_.MarkRunningSlots(console, services_.settings, services_.keyBar);
  SelectKeyboardWindow();
}

void SessionScreen::ToggleInsert() {
  // Flipped first, since both the indicator and the window selection below work from the new
  // value.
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

// A lit lock is rewritten on every look, which also restores it after row 23 has been redrawn. An
// unlit one is written only once, on the look that finds it released.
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
  // Alt goes first and both share one clock reading: if both holds are complete on the same look,
  // Alt sets keyBarState_ and Ctrl finds it taken.
  UpdateModifier(alt_, shift.alt, 1, DrawAltKeyBar, now);
  UpdateModifier(ctrl_, shift.ctrl, 2, DrawCtrlKeyBar, now);
}

// barState is the bar this key brings up: 1 for Alt, 2 for Ctrl, while 0 in keyBarState_ means the
// session bar. A key first seen down at 1000 changes the bar on the first look at or after 1000 +
// kModifierHoldTime, so a brief press leaves it alone. Only the key whose bar is showing can bring
// the session bar back.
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
    draw(console, services_.settings, services_.keyBar);
    screen::SelectTransmitWindow(console, services_.settings, state_.TransmitCursor,
                                 state_.InsertMode);
  } else if (keyBarState_ == barState && !down) {
    keyBarState_ = 0;
    // Forgets the hold, so the next press has to last the full time again.
    modifier = {};
    screen::HideCursor(console);
    screen::SelectFullScreen(console);
    DrawSessionKeyBar(console, services_.settings, services_.keyBar, services_.modeWord);
    // Restores the "Off" marks the redraw has just covered and moves from the full screen back to
    // the keyboard window.
    RemarkStateSlots();
  }
}

// Gives a clock time, not a wait; Session::NextTimeout subtracts the present time from it. While
// an Alt or Ctrl bar shows, it lies a fixed step ahead of each call, so the loop keeps waking to
// notice the release. With no key held there is no deadline.
TOBLIX_LINE_PATH std::optional<Millis> SessionScreen::NextDeadline() const {
  if (keyBarState_ != 0) return services_.console.GetClock().Now() + kModifierReleasePoll;
  std::optional<Millis> due;
  // With the session bar showing, a set held flag means the key was down on the last pass.
  for (const Modifier* modifier : {&alt_, &ctrl_}) {
    if (!modifier->held) continue;
    const Millis at = modifier->since + kModifierHoldTime;
    // The earlier hold wins: with Alt down since 1000 and Ctrl since 1040, the deadline is 1000 +
    // kModifierHoldTime.
    if (!due || at < *due) due = at;
  }
  return due;
}

}  // namespace toblix::session
