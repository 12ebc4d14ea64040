/*
 * Runs the shell feature through its Ctrl-O key against a scripted terminal and recorded child
 * processes, so no real interpreter starts. The screen tests draw a session, copy its image, press
 * the key and expect the same image back, whether the child ran or could not start. Hooks that
 * fire during the run or the wait catch what was shown in between. The last test checks the choice
 * of interpreter alone.
 */
#include "shell/dos_shell.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "base/pc_keys.hpp"
#include "screen/direct_screen.hpp"
#include "screen/session_windows.hpp"
#include "support/fake_child_processes.hpp"
#include "support/session_fixture.hpp"

namespace toblix::session {
namespace {

class DosShellTest : public testing::FeatureTest {
 protected:
  testing::FakeChildProcesses children;
  std::map<std::string, std::string> environment{{"COMSPEC", "/opt/tools/cmd"}};
  // A name missing from the map gives nullopt, while a name set to nothing gives an empty string.
  // The members above must stay declared before the shell, which is built from them.
  DosShell shell{context, {children, terminal, [this](const std::string& name) {
                             auto found = environment.find(name);
                             return found == environment.end()
                                        ? std::nullopt
                                        : std::optional<std::string>(found->second);
                           }}};

  // A session screen with a box open and a line being typed.
  void DrawSession() {
    screen::SelectFullScreen(console);
    DrawSessionKeyBar(console, settings, keyBar, modeWord);
    screen::SelectReceiveWindow(console, settings);
    console.WriteText("received before");
    windows.OpenBox(30, 5, 50, 9, " box ", 0x1F, 0x1E, 1);
    state.TransmitCursor = {6, 2};
    screen::SelectTransmitWindow(console, settings, state.TransmitCursor, state.InsertMode);
    console.WriteText("hello");
  }
};

TEST_F(DosShellTest, TheInterpreterGetsTheTerminalAndTheScreenComesBackExactly) {
  DrawSession();
  const screen::ScreenImage before = console.Image();
  std::vector<std::string> seen;
  children.outcome = {true, 3};  // an exit status is not checked
  children.whileRunning = [&] {
    EXPECT_TRUE(terminal.released);
    // Copied inside the hook because later presents overwrite lastPresented. Row 5 crosses the
    // open box, so a blank row shows that the box was cleared too.
    seen = {testing::RowText(terminal.lastPresented, 1),
            testing::RowText(terminal.lastPresented, 5)};
  };
  registry.RunKey(screen::keys::kCtrlO);  // no key is scripted: the shell must not wait for one

  ASSERT_EQ(children.runs.size(), 1u);
  EXPECT_EQ(children.runs[0].program, "/opt/tools/cmd");
  EXPECT_TRUE(children.runs[0].args.empty());
  EXPECT_EQ(seen[0].substr(0, 33), "Type EXIT to return to TOBLIX... ");
  EXPECT_EQ(seen[1], std::string(80, ' '));
  // WriteReleased records text only while the terminal is released, so this also proves the order:
  // Release first, then the message.
  EXPECT_EQ(terminal.releasedText, "Type EXIT to return to TOBLIX...\r\n");
  EXPECT_EQ(terminal.reclaims, 1);
  EXPECT_FALSE(terminal.released);
  EXPECT_EQ(console.Image(), before);
  EXPECT_EQ(console.CurrentWindow(), (screen::Window{1, 19, 80, 22}));
  // The place comes from state.TransmitCursor {6, 2}, not from the end of the typed text: row 2 of
  // a window starting at row 19 is 19 + 2 - 1 = 20.
  EXPECT_EQ(console.Cursor().x, 6);
  EXPECT_EQ(console.Cursor().y, 20);
  EXPECT_EQ(console.TextAttribute(),
            screen::MakeAttribute(settings.TransmitTextColour, settings.BackgroundColour));
}

TEST_F(DosShellTest, AnInterpreterThatCannotStartIsReportedUntilAKey) {
  DrawSession();
  const screen::ScreenImage before = console.Image();
  children.outcome = {false, 0};
  std::vector<std::string> shown;
  terminal.OnWait([&] {
    if (shown.empty()) shown = testing::ScreenLines(console.Image());
  });
  terminal.Type(testing::keys::Ext(pc::kF1), 10);  // an extended key, read whole
  registry.RunKey(screen::keys::kCtrlO);
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown[0].substr(0, 31), "Could not Execute  COMMAND.COM ");
  EXPECT_EQ(shown[1].substr(0, 31), "Press ANY KEY to continue. . . ");
  EXPECT_EQ(shown[2], std::string(80, ' '));
  // An Ext key is a zero character plus a scan code; this check and the next show that neither
  // half is left for the session.
  EXPECT_EQ(terminal.KeysLeft(), 0u);
  EXPECT_FALSE(console.KeyWaiting());
  EXPECT_EQ(console.Image(), before);
}

TEST(CommandInterpreterTest, ComspecThenShellThenBinSh) {
  struct Case {
    std::map<std::string, std::string> environment;
    const char* program;
  };
  // An empty value counts as unset: the second case passes over COMSPEC to SHELL, and the third
  // passes over SHELL to /bin/sh.
  for (const Case& c : {Case{{{"COMSPEC", "/a/cmd"}, {"SHELL", "/bin/zsh"}}, "/a/cmd"},
                        Case{{{"COMSPEC", ""}, {"SHELL", "/bin/zsh"}}, "/bin/zsh"},
                        Case{{{"SHELL", ""}}, "/bin/sh"}, Case{{}, "/bin/sh"}}) {
    const auto lookup = [&](const std::string& name) -> std::optional<std::string> {
      auto found = c.environment.find(name);
      if (found == c.environment.end()) return std::nullopt;
      return found->second;
    };
    EXPECT_EQ(CommandInterpreter(lookup), c.program);
  }
}

}  // namespace
}  // namespace toblix::session
