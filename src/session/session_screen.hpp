// The fixed session screen around the windows: the frame lines of rows 2 and 18, the
// indicator line of row 23 with its slots, and the two-row key bar of rows 24-25 in its five
// forms. The drawing functions expect the whole screen to be the current window.
#pragma once

#include <array>
#include <initializer_list>
#include <optional>
#include <string_view>

#include "base/settings.hpp"
#include "screen/text_console.hpp"
#include "session/key_bar_labels.hpp"
#include "session/keyboard_window.hpp"
#include "session/mode_word.hpp"
#include "session/session_services.hpp"
#include "session/session_state.hpp"

namespace toblix::session {

class FeatureRegistry;

// A frame line across the row: a few line characters, the title, and line to the end; double
// while the window below it is active.
void DrawFrameLine(screen::TextConsole& console, const config::Settings& settings, int row,
                   std::string_view title, bool active);
void DrawReceiveFrame(screen::TextConsole& console, const config::Settings& settings, bool active);
void DrawTransmitFrame(screen::TextConsole& console, const config::Settings& settings, bool active);
void DrawSeparatorLine(screen::TextConsole& console, const config::Settings& settings);

// The key bars, from the layout of their keys and the labels the features gave them. The
// session bar greys the keys that do not work in the mode; a bar of a mode that has the keyboard
// is the session bar greyed, with the keys that work in that mode written over it.
void DrawMenuKeyBar(screen::TextConsole& console, const config::Settings& settings,
                    const KeyBarLabels& labels);
void DrawSessionKeyBar(screen::TextConsole& console, const config::Settings& settings,
                       const KeyBarLabels& labels, const ModeWord& modeWord);
void DrawModeKeyBar(screen::TextConsole& console, const config::Settings& settings,
                    const KeyBarLabels& labels, std::initializer_list<int> usableKeys);
void DrawAltKeyBar(screen::TextConsole& console, const config::Settings& settings,
                   const KeyBarLabels& labels);
void DrawCtrlKeyBar(screen::TextConsole& console, const config::Settings& settings,
                    const KeyBarLabels& labels);

// Writes one slot ("Off" while running, its label's text otherwise); leaves the window alone.
void MarkStateSlot(screen::TextConsole& console, const config::Settings& settings,
                   const KeyBarLabels& labels, StateSlot slot, bool running);

// How long Alt or Ctrl must be held before its key bar replaces the session bar.
inline constexpr Millis kModifierHoldTime = 1000;
// While the Alt or Ctrl bar shows, how often the loop looks again whether the key was let go
// (a held modifier sends nothing that would wake the loop).
inline constexpr Millis kModifierReleasePoll = 50;

// The parts of the layout that keep state for one session: which key bar shows, the
// Alt and Ctrl hold timers and which lock indicators are shown.
class SessionScreen {
 public:
  SessionScreen(SessionServices& services, SessionState& state, const FeatureRegistry& features);

  // Marks the slots of the features running now, then gives the keyboard its window back.
  void RemarkStateSlots();
  // The window the keyboard types into: a feature's editor that has taken the keyboard, or
  // else the transmit window.
  KeyboardWindow& Keyboard();
  // Makes the keyboard's window current with its own cursor, so that typing in a feature's
  // editor does not land in the transmit window.
  void SelectKeyboardWindow();
  void ToggleInsert();
  void ToggleWordWrap();
  void RefreshLockIndicators();
  // One pass of the Alt and Ctrl key-bar rule, timed on the console's clock.
  void UpdateKeyBarForModifiers();
  // When UpdateKeyBarForModifiers next needs to run although nothing else happens, as a time
  // on the console's clock: when a held modifier's bar becomes due, or the next look for its
  // release while a bar shows; nullopt when nothing is pending.
  std::optional<Millis> NextDeadline() const;

  int KeyBarState() const { return keyBarState_; }

 private:
  struct Modifier {
    bool held = false;
    Millis since = 0;  // when held was set
  };
  using DrawBar = void (*)(screen::TextConsole&, const config::Settings&, const KeyBarLabels&);

  void UpdateModifier(Modifier& modifier, bool down, int barState, DrawBar draw, Millis now);

  SessionServices& services_;
  SessionState& state_;
  const FeatureRegistry& features_;
  TransmitKeyboardWindow transmit_;
  int keyBarState_ = 0;  // 0 session bar, 1 Alt bar, 2 Ctrl bar
  Modifier alt_;
  Modifier ctrl_;
  std::array<bool, 3> lockShown_{};  // CAP, NUM, SCR
};

}  // namespace toblix::session
