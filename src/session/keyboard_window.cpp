/*
 * Selects and frames the transmit window, reading cursor, insert mode and settings anew at each
 * call, so nothing is cached here.
 */
#include "session/keyboard_window.hpp"

#include "session/session_screen.hpp"

namespace toblix::session {

void TransmitKeyboardWindow::Select() {
  screen::SelectTransmitWindow(services_.console, services_.settings, state_.TransmitCursor,
                               state_.InsertMode);
}

void TransmitKeyboardWindow::DrawFrame(bool active) {
  DrawTransmitFrame(services_.console, services_.settings, active);
}

}  // namespace toblix::session
