// What a terminal session works with but does not own: the screen, the box stack, the
// Settings, the serial port and the mode word chosen on the main menu.
#pragma once

#include "base/settings.hpp"
#include "screen/text_console.hpp"
#include "screen/window_stack.hpp"
#include "session/mode_word.hpp"
#include "tnc/serial_port.hpp"

namespace toblix::session {

struct SessionServices {
  screen::TextConsole& console;
  screen::WindowStack& windows;
  const config::Settings& settings;
  tnc::SerialPort& port;
  const ModeWord& modeWord;
};

}  // namespace toblix::session
