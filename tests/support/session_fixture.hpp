// A session's surroundings for tests: the in-memory console over a scripted terminal, a box
// stack, default colour Settings, a serial port on a recording fake device, a mode word and the
// program's key-bar labels.
#pragma once

#include "app/session_key_bar.hpp"
#include "base/settings.hpp"
#include "screen/send_timeout_report.hpp"
#include "screen/window_stack.hpp"
#include "session/feature_registry.hpp"
#include "session/history.hpp"
#include "session/session_feature.hpp"
#include "session/session_screen.hpp"
#include "session/session_services.hpp"
#include "session/session_state.hpp"
#include "session/transmit_editor.hpp"
#include "support/console_fixture.hpp"
#include "support/fake_serial_device.hpp"
#include "tnc/serial_port.hpp"

namespace toblix::testing {

class SessionTest : public ConsoleTest {
 protected:
  screen::WindowStack windows{console};
  config::Settings settings = config::DefaultSettings(true);
  FakeSerialDevice device;
  screen::ConsoleTimeoutReport timeouts{console};
  tnc::SerialPort port{device, timeouts};
  session::ModeWord modeWord{"packet"};
  const session::KeyBarLabels keyBar = app::SessionKeyBar();
  session::SessionServices services{console, windows, settings, port, modeWord, keyBar};

  int Beeps() const {
    int n = 0;
    for (int hz : terminal.tones)
      n += hz == 100 ? 1 : 0;
    return n;
  }
};

// Those surroundings with a session's own parts, made as a session makes them, and the context
// a feature is made with; packet says how the session state starts (word wrap on).
class FeatureTest : public SessionTest {
 protected:
  explicit FeatureTest(bool packet = true) : state(packet) {}

  session::SessionState state;
  session::Histories histories;
  session::FeatureRegistry registry;
  session::SessionScreen screen{services, state, registry};
  session::TransmitEditor editor{services, state, histories};
  session::SessionContext context{services, state, histories, screen, editor, registry};
};

}  // namespace toblix::testing
