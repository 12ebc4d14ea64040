// The main menu's drawing and key handling over the tables in main_menu.hpp. Every colour is
// taken from the Settings through its low bits; the menu keeps no state of its own between keys.
#include "app/main_menu.hpp"

#include <algorithm>
#include <utility>

#include "screen/direct_screen.hpp"
#include "screen/session_windows.hpp"
#include "session/session_screen.hpp"

namespace toblix::app {

namespace {

using config::Background;
using config::Foreground;

constexpr int kPk232 = 4;

std::uint8_t Attribute(std::uint8_t fg, std::uint8_t bg) {
  return screen::MakeAttribute(Foreground(fg), Background(bg));
}

bool IsYes(std::uint8_t code) {
  return code == 'Y' || code == 'y';
}
bool IsNo(std::uint8_t code) {
  return code == 'N' || code == 'n';
}

// An extended key is read whole and so dropped with its scan code, since some scan codes equal
// the letters' codes (Shift-F6 is 89, "Y").
bool ReadYesOrNo(screen::TextConsole& console) {
  // There is no default answer: Enter, Esc and other keys are ignored and the wait goes on.
  for (;;) {
    const std::uint8_t code = console.ReadWholeKey();
    if (IsYes(code)) return true;
    if (IsNo(code)) return false;
  }
}

}  // namespace

// The pointer leads into the constant table, so it stays valid for the whole run and is not the
// caller's to free.
const MenuKey* FindMenuKey(std::uint8_t scan) {
  const auto* it = std::find_if(kMenuKeys.begin(), kMenuKeys.end(),
                                [scan](const MenuKey& key) { return key.scan == scan; });
  return it == kMenuKeys.end() ? nullptr : &*it;
}

bool IsOffered(const MenuKey& key, const config::Settings& settings) {
  return key.offeredToPacketOnly || config::IsMultimode(settings);
}

// Scan code 46 gives "morse" when TncType is 4 and "cw" for any other type. Whether the key is
// offered at all is not checked here; HandleKey does that first.
std::string_view ModeWordFor(const MenuKey& key, const config::Settings& settings) {
  return settings.TncType == kPk232 ? key.pk232Word : key.kamWord;
}

// All but runSession are kept as references, so they must outlive the menu. Settings changed
// later, by the configuration menu for instance, show at the next drawing.
MainMenu::MainMenu(screen::TextConsole& console, screen::WindowStack& windows,
                   const config::Settings& settings, session::ModeWord& modeWord,
                   const session::KeyBarLabels& keyBar, SessionRunner runSession)
    : console_(console),
      windows_(windows),
      settings_(settings),
      modeWord_(modeWord),
      keyBar_(keyBar),
      runSession_(std::move(runSession)) {}

// The full screen is selected before clearing, since a session or a title may have left another
// window or other colours behind. The cursor stays hidden until the transmit window is selected,
// so it is not seen jumping about.
void MainMenu::DrawMainMenuScreen() {
  screen::HideCursor(console_);
  screen::SelectFullScreen(console_);
  console_.ClearWindow();
  DrawMenuBar();
  session::DrawReceiveFrame(console_, settings_, false);
  session::DrawTransmitFrame(console_, settings_, true);
  session::DrawSeparatorLine(console_, settings_);
  session::DrawMenuKeyBar(console_, settings_, keyBar_);
  SelectTransmitWindow();
  screen::ShowNormalCursor(console_);
  console_.MoveCursor(1, 1);
}

// Needs the full screen selected, because it addresses row 1 of the screen. The background goes
// back to the normal one at the end, so that later drawing does not take on the bar's colour.
void MainMenu::DrawMenuBar() {
  console_.MoveCursor(1, 1);
  console_.SetTextBackground(Background(settings_.MenuBackgroundColour));
  console_.ClearToEol();
  const bool multimode = config::IsMultimode(settings_);
  for (const MenuBarEntry& entry : kMenuBar) {
    // Skipped entries leave their columns blank: a packet-only bar shows just Packet at 36 and
    // cOnfigure at 70.
    if (!multimode && !entry.onPacketOnlyBar) continue;
    console_.MoveCursor(entry.column, 1);
    for (int i = 0; i < static_cast<int>(entry.text.size()); ++i) {
      // For "pacTor" with hotLetter 3, the T gets HighLight and the rest MenText. Without the
      // first test, a kNotSelectable entry would come out in MenText, as no index equals -1.
      const std::uint8_t colour = entry.hotLetter == kNotSelectable ? settings_.NonSelectableColour
                                  : i == entry.hotLetter            ? settings_.HighLight
                                                                    : settings_.MenText;
      console_.SetTextColour(Foreground(colour));
      console_.WriteText(entry.text[static_cast<std::size_t>(i)]);
    }
  }
  console_.SetTextBackground(Background(settings_.BackgroundColour));
}

// A code of 0 marks an extended key, told apart by its scan code. The two number ranges overlap:
// 45 as a code is "-", while 45 as a scan code is the exit entry. Esc returns its own code, 27,
// which equals kExitWanted.
int MainMenu::HandleKey() {
  const screen::PcKey read = console_.GetKey();
  if (read.code != 0) {
    console_.MoveCursor(1, 1);
    return read.code;
  }
  const MenuKey* key = FindMenuKey(read.scan);
  if (key == nullptr || !IsOffered(*key, settings_)) return kNoKey;
  switch (key->action) {
    case MenuAction::kMode:
      ChooseMode(*key);
      break;
    case MenuAction::kConfigure:
      Configure(*key);
      break;
    case MenuAction::kHelp:
      if (showMainMenuHelp) showMainMenuHelp();
      break;
    case MenuAction::kExit:
      return kExitWanted;
  }
  return kNoKey;
}

// Each title starts one column left of its bar entry and carries a blank at both ends, so " Amtor
// " at 2 lies exactly over "Amtor" at 3.
void MainMenu::DrawSelectedTitle(const MenuKey& key) {
  screen::SelectFullScreen(console_);
  console_.MoveCursor(key.column, 1);
  console_.SetTextColour(Foreground(settings_.SelectedItemTextColour));
  console_.SetTextBackground(Background(settings_.SelectedItemBackground));
  console_.WriteText(key.title);
}

// The mode word is set before the session starts, since the session works from it. The call
// returns only when the session is over, and the menu is then drawn afresh.
void MainMenu::ChooseMode(const MenuKey& key) {
  modeWord_.Assign(ModeWordFor(key, settings_));
  DrawSelectedTitle(key);
  runSession_(modeWord_);
  DrawMainMenuScreen();
  SelectTransmitWindow();
}

void MainMenu::Configure(const MenuKey& key) {
  DrawSelectedTitle(key);
  if (runConfigMenu) runConfigMenu();
  // Read again: the configuration menu may have changed BackgroundColour.
  console_.SetTextBackground(Background(settings_.BackgroundColour));
  DrawMainMenuScreen();
}

// The main menu keeps no transmit text: its cursor is always at the window's start, in the
// insert-mode shape.
void MainMenu::SelectTransmitWindow() {
  screen::SelectTransmitWindow(console_, settings_, {1, 1}, true);
}

// After yes the box is left open, as App clears the whole screen at shutdown. After no it is
// closed and the transmit window selected again, because the prompt had moved to the receive
// window.
bool MainMenu::ConfirmExit() {
  screen::SelectReceiveWindow(console_, settings_);
  screen::HideCursor(console_);
  windows_.OpenBox(19, 8, 61, 10, "", Attribute(settings_.PromptTextColour, 0),
                   Attribute(settings_.PromptBoxColour, settings_.BackgroundColour),
                   screen::kFrameDouble);
  console_.ClearWindow();
  console_.SetTextColour(Foreground(settings_.PromptHighLightColour));
  console_.WriteText("  -=<Do You Wish To End Toblix (Y/N)>=-");
  const bool yes = ReadYesOrNo(console_);
  if (!yes) {
    windows_.CloseBox();
    SelectTransmitWindow();
  }
  screen::ShowNormalCursor(console_);
  return yes;
}

void MainMenu::RunMainLoop() {
  for (;;) {
    const int result = HandleKey();
    // The prompt opens only for these two results, as && stops at the first false part. Mode,
    // configure and help keys have done their work inside HandleKey and come back as kNoKey; other
    // ordinary keys are dropped.
    if ((result == kExitWanted || result == kMinusKey) && ConfirmExit()) return;
  }
}

}  // namespace toblix::app
