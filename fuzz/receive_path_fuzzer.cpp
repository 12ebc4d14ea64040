// Feeds arbitrary received bytes through a whole session, with a few keys between them, and
// checks that the receive path stays consistent: the receive cursor stays in its window, no
// stored line holds a CR or a line feed, and the session still leaves on Esc.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/session_key_bar.hpp"
#include "base/settings.hpp"
#include "screen/send_timeout_report.hpp"
#include "screen/window_stack.hpp"
#include "session/session.hpp"
#include "support/fake_serial_device.hpp"
#include "support/fake_terminal.hpp"
#include "tnc/serial_port.hpp"

namespace {

using namespace toblix;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  testing::VirtualClock clock;
  testing::FakeTerminal terminal(clock);
  screen::TextConsole console(terminal, clock);
  screen::WindowStack windows(console);
  config::Settings settings = config::DefaultSettings(true);
  testing::FakeSerialDevice device;
  screen::ConsoleTimeoutReport timeouts(console);
  tnc::SerialPort port(device, timeouts);
  // The first byte picks the mode, so both the packet and the character-by-character
  // receive paths are covered.
  session::ModeWord modeWord(size > 0 && (data[0] & 1) ? "amtor" : "packet");
  const session::KeyBarLabels keyBar = app::SessionKeyBar();
  session::SessionServices services{console, windows, settings, port, modeWord, keyBar};

  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::size_t offset = 0;
  int keysTyped = 0;
  terminal.OnWait([&] {
    if (offset < bytes.size()) {
      // Deliver in chunks of up to 300 bytes; a byte 0xFF in the input also types a key.
      const std::size_t n = std::min<std::size_t>(300, bytes.size() - offset);
      const std::string_view chunk = bytes.substr(offset, n);
      offset += device.Receive(chunk);
      if (chunk.find('\xFF') != std::string_view::npos && keysTyped < 20) {
        terminal.Type(testing::keys::Char(static_cast<char>('a' + keysTyped % 26)));
        ++keysTyped;
      }
      terminal.WakeUp();
    } else {
      terminal.Type(testing::keys::kEsc);
    }
  });
  session::Session session(services);
  session.Run();

  const session::SessionState& state = session.State();
  if (state.ReceiveCursor.x < 1 || state.ReceiveCursor.x > 80 || state.ReceiveCursor.y < 1 ||
      state.ReceiveCursor.y > 15 || state.RxLine.size() >= 80) {
    std::abort();
  }
  const session::ReceiveHistory& history = session.GetHistories().receive;
  for (int slot = 0; slot < history.Count(); ++slot) {
    if (history.Line(history.Oldest() + slot).view().find_first_of("\r\n") !=
        std::string_view::npos) {
      std::abort();
    }
  }
  return 0;
}
