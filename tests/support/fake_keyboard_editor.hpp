// A stand-in for a feature's editor that takes the keyboard: while `has` is set it has the
// keyboard, in the type-ahead window's place and colour, and records the keys it is given.
#pragma once

#include <cstdint>
#include <functional>

#include "base/settings.hpp"
#include "screen/session_windows.hpp"
#include "screen/text_console.hpp"
#include "session/keyboard_window.hpp"
#include "session/session_screen.hpp"
#include "session/session_state.hpp"

namespace toblix::testing {

class FakeKeyboardEditor final : public session::KeyboardTakeover {
 public:
  FakeKeyboardEditor(screen::TextConsole& console, const config::Settings& settings,
                     const session::SessionState& state)
      : console_(console), settings_(settings), state_(state) {}

  bool HasKeyboard() const override { return has; }
  void TakeKey(std::uint8_t c, std::uint8_t code) override {
    if (take) take(c, code);
  }
  void Redraw() override { ++redraws; }
  void Select() override {
    screen::SelectTypeAheadWindow(console_, settings_, cursor, state_.InsertMode);
  }
  screen::Position Cursor() const override { return cursor; }
  void KeepCursor(screen::Position at) override { cursor = at; }
  void DrawFrame(bool active) override {
    session::DrawFrameLine(console_, settings_, 18, "[ Editor ]", active);
  }
  int TextColour() const override { return settings_.HighLightTextColour; }

  bool has = false;
  screen::Position cursor;
  std::function<void(std::uint8_t, std::uint8_t)> take;
  int redraws = 0;

 private:
  screen::TextConsole& console_;
  const config::Settings& settings_;
  const session::SessionState& state_;
};

}  // namespace toblix::testing
