// Whole screens against expected screens kept in tests/app/screens/: the title screen, the
// main menu for each TNC type, and the session screen in packet and in AMTOR, each as 25 rows
// of glyphs (code page 437 written as Unicode) followed by 25 rows of attributes (two hex
// digits a cell). Any cell that changes, in glyph or colour, fails its test.
//
// After an intended change of a screen, write the files again with
//   TOBLIX_UPDATE_SCREENS=1 build/app_tests --gtest_filter='GoldenScreen*'
// and look at the difference before committing it.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "config/settings_file.hpp"
#include "session/run_session.hpp"
#include "support/fake_file_system.hpp"
#include "support/fake_serial_device.hpp"
#include "support/fake_terminal.hpp"
#include "support/screen_text.hpp"
#include "support/virtual_clock.hpp"

namespace toblix::app {
namespace {

using testing::keys::Char;
using testing::keys::Ext;
using testing::keys::kEsc;

void ExpectScreen(const std::string& name, const screen::ScreenImage& image) {
  testing::ExpectScreen(TOBLIX_SCREENS, name, image);
}

// The program from start-up over fakes, with real terminal sessions behind the mode keys.
// Each key is typed long after the screen before it has settled; the snapshot is the screen
// at the first wait where `ready` holds.
class GoldenScreenTest : public ::testing::Test {
 protected:
  void Run(int tncType, const std::function<bool()>& ready,
           std::initializer_list<std::pair<screen::PcKey, Millis>> keys) {
    config::Settings settings = config::DefaultSettings(true);
    settings.TncType = static_cast<std::int16_t>(tncType);
    files.files[config::kSettingsFileName] =
        config::FormatSettingsFile(settings, config::FileForm::kSave);
    for (const auto& [key, at] : keys)
      terminal.Type(key, at);
    shot.reset();
    inSession = false;
    terminal.OnWait([&] {
      if (!shot && ready()) shot = app->Console().Image();
    });
    app.emplace(Platform{terminal, clock, serial, files, config::kSettingsFileName},
                [this](session::SessionServices& services) {
                  inSession = true;
                  session::RunSession(services);
                  inSession = false;
                });
    app->Run();
    app.reset();
    ASSERT_TRUE(shot.has_value());
  }

  bool MenuShown() {
    return testing::RowText(app->Console().Image(), 1).find("cOnfigure") != std::string::npos;
  }

  testing::FakeFileSystem files;
  testing::VirtualClock clock;
  testing::FakeTerminal terminal{clock};
  testing::FakeSerialDevice serial;
  std::optional<App> app;
  std::optional<screen::ScreenImage> shot;
  bool inSession = false;
};

TEST_F(GoldenScreenTest, TitleScreen) {
  Run(1, [] { return true; }, {{kEsc, 10'000}, {Char('y'), 10'000}});
  ExpectScreen("title", *shot);
}

TEST_F(GoldenScreenTest, MainMenuForEachTncType) {
  for (int tncType = 1; tncType <= 4; ++tncType) {
    SCOPED_TRACE(tncType);
    Run(tncType, [this] { return MenuShown(); },
        {{kEsc, clock.Now() + 10'000}, {Char('y'), clock.Now() + 10'000}});
    ExpectScreen("main_menu_tnc" + std::to_string(tncType), *shot);
  }
}

TEST_F(GoldenScreenTest, PacketAndAmtorSessions) {
  const struct {
    const char* name;
    int tncType;
    screen::PcKey modeKey;  // Alt-P, Alt-A
  } cases[] = {{"session_packet", 1, Ext(25)}, {"session_amtor", 3, Ext(30)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Millis t = clock.Now();
    Run(c.tncType, [this] { return inSession; },
        {{c.modeKey, t + 10'000}, {kEsc, t + 20'000}, {kEsc, t + 30'000}, {Char('y'), t + 30'000}});
    ExpectScreen(c.name, *shot);
  }
}

}  // namespace
}  // namespace toblix::app
