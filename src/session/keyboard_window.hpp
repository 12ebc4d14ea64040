// The window the keyboard types into. It is the transmit window, unless a feature's editor has
// taken the keyboard for a while: that feature plugs in a KeyboardTakeover. The core and the other
// features select the window, draw its frame and move its cursor through this interface, never
// knowing whose window it is.
#pragma once

#include <cstdint>

#include "screen/session_windows.hpp"
#include "session/session_services.hpp"
#include "session/session_state.hpp"

namespace toblix::session {

class KeyboardWindow {
 public:
  // Makes the window current with its own cursor, in the cursor shape of the insert mode.
  virtual void Select() = 0;
  virtual Position Cursor() const = 0;
  // Keeps where a key left the screen cursor as the window's own cursor.
  virtual void KeepCursor(Position cursor) = 0;
  // The frame line over the window, double while active.
  virtual void DrawFrame(bool active) = 0;
  // The colour typing shows in.
  virtual int TextColour() const = 0;

 protected:
  ~KeyboardWindow() = default;
};

// A feature's editor, which has the keyboard instead of the transmit window while HasKeyboard
// holds. The dispatcher hands it the keys its table routes to the window with the keyboard.
class KeyboardTakeover : public KeyboardWindow {
 public:
  virtual bool HasKeyboard() const = 0;
  // One key: the character code and the dispatch code.
  virtual void TakeKey(std::uint8_t c, std::uint8_t code) = 0;
  // The window's whole text again, after something drew over it, with the cursor at its own place.
  virtual void Redraw() = 0;

 protected:
  ~KeyboardTakeover() = default;
};

// The transmit window as the keyboard's window; its cursor is the TransmitCursor.
class TransmitKeyboardWindow final : public KeyboardWindow {
 public:
  TransmitKeyboardWindow(SessionServices& services, SessionState& state)
      : services_(services), state_(state) {}

  void Select() override;
  Position Cursor() const override { return state_.TransmitCursor; }
  void KeepCursor(Position cursor) override { state_.TransmitCursor = cursor; }
  void DrawFrame(bool active) override;
  int TextColour() const override { return services_.settings.TransmitTextColour; }

 private:
  SessionServices& services_;
  SessionState& state_;
};

}  // namespace toblix::session
