// The main menu: the screen between sessions, its key handler and the exit prompt. The menu
// bar and the keys are tables; which entries and keys a TNC gets follows config::IsMultimode,
// so every TncType other than 3 or 4 is treated as packet-only. The menu is the only writer of
// ModeWord. Positions are 1-based screen columns on row 1.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string_view>

#include "base/settings.hpp"
#include "screen/text_console.hpp"
#include "screen/window_stack.hpp"
#include "session/key_bar_labels.hpp"
#include "session/mode_word.hpp"

namespace toblix::app {

// What HandleKey returns besides an ordinary key's own code.
inline constexpr int kNoKey = 0;
inline constexpr int kExitWanted = 27;  // also what Esc gives as an ordinary key
inline constexpr int kMinusKey = 45;    // the plain "-", which asks to end as well

inline constexpr int kNotSelectable = -1;

struct MenuBarEntry {
  std::string_view text;
  int column;
  int hotLetter;         // index into text, or kNotSelectable for an entry shown greyed
  bool onPacketOnlyBar;  // every entry is on the multimode bar
};

inline constexpr std::array<MenuBarEntry, 10> kMenuBar = {{
    {"Amtor", 3, 0, false},
    {"aScii", 10, 1, false},
    {"Cw", 17, 0, false},
    {"G-tor", 21, 0, false},
    {"Navtex", 28, 0, false},
    {"Packet", 36, 0, true},
    {"pacTor", 44, 3, false},
    {"Rtty", 52, 0, false},
    {"Wefax", 58, kNotSelectable, false},
    {"cOnfigure", 70, 1, true},
}};

enum class MenuAction : std::uint8_t { kMode, kConfigure, kHelp, kExit };

// One extended key of the main menu. Multimode TNCs are offered every key; packet-only ones
// only those marked offeredToPacketOnly. A scan code not in the table (Alt-W among them) does
// nothing.
struct MenuKey {
  std::uint8_t scan;
  MenuAction action;
  bool offeredToPacketOnly;
  std::string_view kamWord;    // ModeWord on a Kam, and on a packet-only TNC
  std::string_view pk232Word;  // ModeWord on a PK232
  std::string_view title;      // shown highlighted while the action runs; empty for none
  int column;
};

inline constexpr std::array<MenuKey, 11> kMenuKeys = {{
    {30, MenuAction::kMode, false, "amtor", "amtor", " Amtor ", 2},
    {31, MenuAction::kMode, false, "ascii", "ascii", " aScii ", 9},
    {46, MenuAction::kMode, false, "cw", "morse", " Cw ", 16},
    {34, MenuAction::kMode, false, "gtor", "gtor", " G-tor ", 20},
    {49, MenuAction::kMode, false, "navtex", "navtex", " Navtex ", 27},
    {25, MenuAction::kMode, true, "packet", "packet", " Packet ", 35},
    {20, MenuAction::kMode, false, "pactor", "pt", " pacTor ", 43},
    {19, MenuAction::kMode, false, "rtty", "baudot", " Rtty ", 51},
    {24, MenuAction::kConfigure, true, "", "", " cOnfigure ", 69},
    {45, MenuAction::kExit, true, "", "", "", 0},
    {59, MenuAction::kHelp, true, "", "", "", 0},
}};

// The key for scan, or nullptr when the main menu has none.
const MenuKey* FindMenuKey(std::uint8_t scan);
bool IsOffered(const MenuKey& key, const config::Settings& settings);
// The command word a mode key selects on this TNC.
std::string_view ModeWordFor(const MenuKey& key, const config::Settings& settings);

class MainMenu {
 public:
  // Runs one terminal session in the mode just chosen; returns with the port closed.
  using SessionRunner = std::function<void(const session::ModeWord&)>;

  MainMenu(screen::TextConsole& console, screen::WindowStack& windows,
           const config::Settings& settings, session::ModeWord& modeWord,
           const session::KeyBarLabels& keyBar, SessionRunner runSession);

  // The whole main-menu screen, ending in the transmit window with the cursor at (1, 1).
  void DrawMainMenuScreen();
  // Waits for one key and acts on it: kExitWanted when the operator asked to end, an ordinary
  // key's own code, kNoKey otherwise.
  int HandleKey();
  // The exit prompt; true when the answer was yes. After no, the screen is as before.
  bool ConfirmExit();
  // Handles keys until the operator confirms the end.
  void RunMainLoop();

  // Filled in by the modules that provide them; while empty, Alt-O only redraws the menu and
  // F1 does nothing. The configuration menu may change the Settings the menu reads.
  std::function<void()> runConfigMenu;
  std::function<void()> showMainMenuHelp;

 private:
  void DrawMenuBar();
  void DrawSelectedTitle(const MenuKey& key);
  void ChooseMode(const MenuKey& key);
  void Configure(const MenuKey& key);
  void SelectTransmitWindow();

  screen::TextConsole& console_;
  screen::WindowStack& windows_;
  const config::Settings& settings_;
  session::ModeWord& modeWord_;
  const session::KeyBarLabels& keyBar_;
  SessionRunner runSession_;
};

}  // namespace toblix::app
