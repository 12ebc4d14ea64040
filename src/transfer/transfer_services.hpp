// What the file-transfer features work with: the session's screen, box stack, Settings and
// serial port, and the file system the platform gives them.
#pragma once

#include "base/file_system.hpp"
#include "base/settings.hpp"
#include "screen/text_console.hpp"
#include "screen/window_stack.hpp"
#include "session/session_services.hpp"
#include "tnc/serial_port.hpp"

namespace toblix::transfer {

struct TransferServices {
  screen::TextConsole& console;
  screen::WindowStack& windows;
  const config::Settings& settings;
  tnc::SerialPort& port;
  config::FileSystem& files;
  const session::KeyBarLabels& keyBar;

  TransferServices(session::SessionServices& session, config::FileSystem& fileSystem)
      : console(session.console),
        windows(session.windows),
        settings(session.settings),
        port(session.port),
        files(fileSystem),
        keyBar(session.keyBar) {}
};

}  // namespace toblix::transfer
