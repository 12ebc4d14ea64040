// Start-up to shutdown through App, with a scripted terminal, a virtual clock, a fake serial
// device and the configuration file in the in-memory file system. The terminal session is replaced
// by a recorder of what it would have been given.
#include "app/app.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "config/settings_file.hpp"
#include "support/fake_file_system.hpp"
#include "support/fake_serial_device.hpp"
#include "support/fake_terminal.hpp"
#include "support/screen_text.hpp"
#include "support/virtual_clock.hpp"

namespace toblix::app {
namespace {

using testing::keys::Char;
using testing::keys::kAltP;
using testing::keys::kEsc;

// Copies taken while the session runs, since the App and its services are gone when the test makes
// its checks. portOpen starts out true so that a false value must have come from the session.
struct SessionSeen {
  std::string modeWord;
  config::Settings settings;
  std::string row1;
  std::uint8_t menuBarAttribute = 0;  // of the hot letter of "cOnfigure"
  std::uint8_t titleAttribute = 0;
  bool portOpen = true;
};

class AppTest : public ::testing::Test {
 protected:
  void WriteFile(const std::string& text) { files.files[config::kSettingsFileName] = text; }
  bool FileExists() { return files.Exists(config::kSettingsFileName); }

  ExitReport Run() {
    App app({terminal, clock, serial, files, config::kSettingsFileName},
            [this](session::SessionServices& services) {
              SessionSeen& run = seen.emplace();
              run.modeWord = std::string(services.modeWord.view());
              run.settings = services.settings;
              run.row1 = testing::RowText(services.console.Image(), 1);
              run.menuBarAttribute = services.console.Image().At(71, 1).attribute;
              run.titleAttribute = services.console.Image().At(35, 1).attribute;
              run.portOpen = services.port.IsOpen();
            });
    ExitReport report = app.Run();
    settings = app.Settings();
    return report;
  }

  testing::FakeFileSystem files;
  // The terminal is constructed from the clock, so the clock has to be declared before it.
  testing::VirtualClock clock;
  testing::FakeTerminal terminal{clock};
  testing::FakeSerialDevice serial;
  std::optional<SessionSeen> seen;
  config::Settings settings;
};

TEST_F(AppTest, MissingFileIsCreatedAndTheMenuRunsInTheDefaultColours) {
  for (bool colour : {true, false}) {
    SCOPED_TRACE(colour ? "colour" : "monochrome");
    // Each pass must find no file; otherwise the second would load the colour defaults saved by
    // the first.
    files.files.clear();
    seen.reset();
    terminal.colour = colour;
    // Alt-P runs a session, Esc at the menu asks to leave the program and 'y' confirms.
    for (screen::PcKey key : {kAltP, kEsc, Char('y')})
      terminal.Type(key);

    const ExitReport report = Run();

    EXPECT_EQ(report.status, 0);
    EXPECT_EQ(report.message, "");
    EXPECT_TRUE(FileExists());
    const config::Settings defaults = config::DefaultSettings(colour);
    EXPECT_EQ(settings, defaults);
    ASSERT_TRUE(seen.has_value());
    EXPECT_EQ(seen->settings, defaults);
    EXPECT_EQ(seen->modeWord, "packet");
    EXPECT_FALSE(seen->portOpen);
    // Offset 34 in the string is screen column 35, the cell whose attribute was taken as
    // titleAttribute.
    EXPECT_EQ(seen->row1.substr(34, 8), " Packet ");
    EXPECT_EQ(seen->menuBarAttribute, defaults.HighLight + 16 * defaults.MenuBackgroundColour);
    // An attribute is foreground + 16 * background. The mask keeps the background to three bits so
    // that it cannot reach bit 7: a background of 9 gives 16 * 1, not 144.
    EXPECT_EQ(seen->titleAttribute,
              defaults.SelectedItemTextColour + 16 * (defaults.SelectedItemBackground & 7));
    EXPECT_GE(clock.Now(), 2500);  // the title screen came first
  }
}

TEST_F(AppTest, ShutdownLeavesAClearLightGreyScreenShownOnTheTerminal) {
  WriteFile(config::FormatSettingsFile(config::DefaultSettings(true), config::FileForm::kSave));
  // '-' leads to the same leave question as Esc, and no session is run on the way.
  for (screen::PcKey key : {Char('-'), Char('y')})
    terminal.Type(key);
  const ExitReport report = Run();
  EXPECT_EQ(report.status, 0);
  EXPECT_EQ(terminal.lastPresented, screen::ScreenImage{});
  EXPECT_EQ(terminal.lastCursor, (screen::CursorState{1, 1, screen::CursorShape::kUnderline}));
  EXPECT_FALSE(seen.has_value());
}

TEST_F(AppTest, TheTncTypeFromTheFileChoosesTheModeWord) {
  config::Settings pk232 = config::DefaultSettings(true);
  // TNC type 4 offers the Alt-R mode used below, whose session gets the mode word "baudot".
  pk232.TncType = 4;
  WriteFile(config::FormatSettingsFile(pk232, config::FileForm::kSave));
  for (screen::PcKey key : {testing::keys::Ext(pc::kAltR), kEsc, Char('y')})
    terminal.Type(key);
  Run();
  ASSERT_TRUE(seen.has_value());
  EXPECT_EQ(seen->modeWord, "baudot");
  EXPECT_EQ(seen->row1.substr(51, 4), "Rtty");
}

TEST_F(AppTest, UnreadableFileEndsWithTheRuntimeErrorBeforeAnythingIsShown) {
  std::string text =
      config::FormatSettingsFile(config::DefaultSettings(true), config::FileForm::kSave);
  text.replace(0, 1, "x");  // line 1's value is no longer a number
  WriteFile(text);
  // This key is never read: KeysLeft must still be 1 at the end, which with the clock at 0 and no
  // presents shows that the failure came before any screen or wait.
  terminal.Type(kEsc);
  const ExitReport report = Run();
  EXPECT_EQ(report.status, 106);
  // rfind with position 0 matches only at the start of the message, so this is a prefix test.
  EXPECT_EQ(report.message.rfind("Runtime error 106", 0), 0u) << report.message;
  EXPECT_EQ(clock.Now(), 0);
  EXPECT_EQ(terminal.KeysLeft(), 1u);
  EXPECT_EQ(terminal.presents, 0);
}

TEST_F(AppTest, AFileThatIsAFolderIsAFatalReadErrorAndIsLeftAlone) {
  files.folders.insert(config::kSettingsFileName);
  const ExitReport report = Run();
  EXPECT_EQ(report.status, 5);
  EXPECT_EQ(report.message, "Runtime error 5 reading toblix.cfg: file access denied");
  // The folder does not count as a file here, so false means that no default settings were written
  // under its name.
  EXPECT_FALSE(FileExists());
}

// A termination signal while a session waits unwinds it: the port is closed and the screen
// cleared as at a normal end, and the report names the signal for main to raise again.
TEST_F(AppTest, ATerminationSignalInASessionEndsTheProgramCleanly) {
  WriteFile(config::FormatSettingsFile(config::DefaultSettings(true), config::FileForm::kSave));
  terminal.Type(kAltP);
  bool portWasOpen = false;
  // Run's session returns at once, so this test builds its own App with one that opens the port
  // and then waits for a key.
  App app({terminal, clock, serial, files, config::kSettingsFileName},
          [&](session::SessionServices& services) {
            services.port.OpenPort(1, 9600, 'N', 8, 1);
            portWasOpen = services.port.IsOpen();
            // Set before GetKey so that the wait finds the signal pending; GetKey must leave by
            // unwinding, and the line after it is reached only if it returns.
            terminal.terminationSignal = 1;
            services.console.GetKey();
            ADD_FAILURE() << "the wait went on after the signal";
          });
  const ExitReport report = app.Run();
  EXPECT_TRUE(portWasOpen);
  // Asks the fake device itself, which outlives the session's services.
  EXPECT_FALSE(serial.IsOpen());
  EXPECT_EQ(report.endedBySignal, 1);
  // 128 plus the signal number, the shell's convention for a program ended by a signal: 128 + 1.
  EXPECT_EQ(report.status, 129);
  EXPECT_EQ(terminal.lastPresented, screen::ScreenImage{});
}

}  // namespace
}  // namespace toblix::app
