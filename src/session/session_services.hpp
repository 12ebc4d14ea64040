// What a terminal session works with but does not own: the screen, the box stack, the
// Settings, the serial port, the mode word chosen on the main menu and the key bars' labels.
#pragma once

#include "base/settings.hpp"
#include "screen/text_console.hpp"
#include "screen/window_stack.hpp"
#include "session/key_bar_labels.hpp"
#include "session/mode_word.hpp"
#include "tnc/serial_port.hpp"

namespace toblix::session {

struct SessionServices {
  screen::TextConsole& console;
  screen::WindowStack& windows;
  const config::Settings& settings;
  tnc::SerialPort& port;
  const ModeWord& modeWord;
  const KeyBarLabels& keyBar;
};

}  // namespace toblix::session
