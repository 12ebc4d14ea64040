// Whole screens against expected screens kept in tests/app/screens/: the title screen, the
// main menu for each TNC type, the session screen in packet and in AMTOR, the configuration
// menu and its submenus, a help page, the YAPP transfer box, zoom, and each fault box, each as
// 25 rows of glyphs (code page 437 written as Unicode) followed by 25 rows of attributes (two
// hex digits a cell). Any cell that changes, in glyph or colour, fails its test.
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
#include "base/printer_port.hpp"
#include "config/dos_error.hpp"
#include "config/settings_file.hpp"
#include "screen/window_stack.hpp"
#include "session/run_session.hpp"
#include "support/fake_file_system.hpp"
#include "support/fake_printer_port.hpp"
#include "support/fake_serial_device.hpp"
#include "support/fake_terminal.hpp"
#include "support/screen_text.hpp"
#include "support/session_fixture.hpp"
#include "support/virtual_clock.hpp"
#include "transfer/disk_fault_box.hpp"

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

// The whole program with every feature of its sessions, over fakes. Each key is typed ten
// seconds after the one before, long after its screen has settled; the snapshot is what the
// terminal shows at the first wait once `taken` keys have been read.
class FeatureScreenTest : public ::testing::Test {
 protected:
  void Run(int tncType, std::vector<screen::PcKey> keys, std::size_t taken) {
    config::Settings settings = config::DefaultSettings(true);
    settings.TncType = static_cast<std::int16_t>(tncType);
    files.files[config::kSettingsFileName] =
        config::FormatSettingsFile(settings, config::FileForm::kSave);
    Millis at = clock.Now();
    for (const screen::PcKey& key : keys)
      terminal.Type(key, at += 10'000);
    const std::size_t left = keys.size() - taken;
    terminal.OnWait([&, left] {
      if (onWait) onWait(terminal.KeysLeft());
      if (!shot && terminal.KeysLeft() == left && (!ready || ready())) {
        shot = terminal.lastPresented;
      }
    });
    RunToblix({terminal, clock, serial, files, config::kSettingsFileName, nullptr, &printer});
    ASSERT_TRUE(shot.has_value());
  }

  testing::FakeFileSystem files;
  testing::VirtualClock clock;
  testing::FakeTerminal terminal{clock};
  testing::FakeSerialDevice serial;
  testing::FakePrinterPort printer;
  std::function<void(std::size_t keysLeft)> onWait;
  // What else must hold for the snapshot, beyond the keys taken.
  std::function<bool()> ready;
  std::optional<screen::ScreenImage> shot;
};

constexpr screen::PcKey kAltO = Ext(24), kAltP = Ext(25);
const std::vector<screen::PcKey> kEndProgram = {kEsc, Char('y')};
const std::vector<screen::PcKey> kEndSession = {kEsc, kEsc, Char('y')};

std::vector<screen::PcKey> Then(std::vector<screen::PcKey> keys,
                                const std::vector<screen::PcKey>& rest) {
  keys.insert(keys.end(), rest.begin(), rest.end());
  return keys;
}

TEST_F(FeatureScreenTest, ConfigurationMenuAndItsSubmenus) {
  const struct {
    const char* name;
    std::vector<screen::PcKey> keys;
  } cases[] = {
      {"config_menu", {kAltO}},
      {"config_printer", {kAltO, Char('r')}},
      {"config_colours", {kAltO, Char('o')}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    shot.reset();
    std::vector<screen::PcKey> keys = c.keys;
    for (std::size_t i = 0; i < c.keys.size(); ++i)
      keys.push_back(kEsc);
    Run(3, Then(keys, kEndProgram), c.keys.size());
    ExpectScreen(c.name, *shot);
  }
}

TEST_F(FeatureScreenTest, HelpPageInAPacketSession) {
  Run(1, Then({kAltP, testing::keys::kF1, kEsc}, kEndSession), 2);
  ExpectScreen("help_packet", *shot);
}

TEST_F(FeatureScreenTest, YappTransferBox) {
  files.files["photo.jpg"] = std::string(300, 'x');
  std::vector<screen::PcKey> keys = {kAltP, Ext(pc::kF7)};
  for (char ch : std::string("photo.jpg"))
    keys.push_back(Char(ch));
  keys.push_back(testing::keys::kEnter);
  // The far end never answers; once the box has been seen, a termination signal ends the
  // program from inside the transfer.
  ready = [&] {
    return testing::RowText(terminal.lastPresented, 5).find("Binary File Transfer") !=
           std::string::npos;
  };
  onWait = [&](std::size_t) {
    if (shot) terminal.terminationSignal = 15;
  };
  Run(1, keys, keys.size());
  ExpectScreen("yapp_send", *shot);
}

TEST_F(FeatureScreenTest, ZoomedReceiveHistory) {
  bool delivered = false;
  onWait = [&](std::size_t keysLeft) {
    if (delivered || keysLeft != 6) return;  // Alt-P taken: the session is running
    delivered = true;
    std::string lines;
    for (int i = 1; i <= 30; ++i)
      lines += "received line " + std::to_string(i) + "\r\n";
    serial.Receive(lines);
    terminal.WakeUp();
  };
  Run(1, Then({kAltP, Ext(pc::kF6), Ext(pc::kF5), Ext(pc::kF6)}, kEndSession), 3);
  ExpectScreen("zoom", *shot);
}

TEST_F(FeatureScreenTest, PrinterFaultBoxes) {
  printer.ready = false;
  Run(1, Then({kAltP, Ext(pc::kF2), Char(' ')}, kEndSession), 2);
  ExpectScreen("printer_not_switched_on", *shot);

  for (const auto& [code, name] : {std::pair{printer::kOutOfPaper, "printer_out_of_paper"},
                                   std::pair{printer::kPrinterOffLine, "printer_off_line"}}) {
    SCOPED_TRACE(name);
    printer = {};
    printer.writeResults = {code};
    shot.reset();
    bool delivered = false;
    onWait = [&](std::size_t keysLeft) {
      if (delivered || keysLeft != 5) return;  // F2 taken: the echo is on
      delivered = true;
      serial.Receive("x");
      terminal.WakeUp();
    };
    ready = [&] { return printer.writeResults.empty(); };  // the byte met the fault
    Run(1, Then({kAltP, Ext(pc::kF2), Char(' '), Ext(pc::kF2)}, kEndSession), 2);
    onWait = nullptr;
    ready = nullptr;
    ExpectScreen(name, *shot);
  }
}

class DiskFaultScreenTest : public testing::SessionTest {};

TEST_F(DiskFaultScreenTest, EachDiskFaultBox) {
  for (int code : config::kFaultBoxCodes) {
    SCOPED_TRACE(code);
    console.ClearWindow();
    std::optional<screen::ScreenImage> shown;
    terminal.OnWait([&] {
      if (!shown) shown = console.Image();
    });
    // The disk-full box goes by itself; the others wait for a key.
    if (code != config::dos::kDiskWriteError) terminal.Type(Char(' '), clock.Now() + 1'000);
    transfer::DiskFaultBox(console, windows, settings, code);
    ASSERT_TRUE(shown.has_value());
    ExpectScreen("disk_fault_" + std::to_string(code), *shown);
  }
}

}  // namespace
}  // namespace toblix::app
