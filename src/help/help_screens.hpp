// F1: the help pop-up boxes. Each is modal: it reads only the keyboard until a plain Esc and
// then closes, leaving the screen under it as it was and the normal cursor showing.
#pragma once

#include "base/settings.hpp"
#include "screen/text_console.hpp"
#include "screen/window_stack.hpp"
#include "session/mode_word.hpp"
#include "session/session_feature.hpp"

namespace toblix::help {

struct HelpScreens {
  screen::TextConsole& console;
  screen::WindowStack& windows;
  const config::Settings& settings;
};

// The main menu's F1; multimode is true for a Kam or a PK232.
void ShowMainMenuHelp(const HelpScreens& help, bool multimode);

// The session's F1: the pages of the current mode, turned with PgDn and PgUp.
void ShowSessionHelp(const HelpScreens& help, const session::ModeWord& modeWord,
                     bool typeAheadActive);

// The session feature behind F1.
// F1's label on the key bar.
inline constexpr session::KeyLabel kSessionHelpKeys[] = {{session::KeyBar::kSession, 1, "-Help"}};

class SessionHelp : public session::SessionFeature {
 public:
  explicit SessionHelp(session::SessionContext& context);

 private:
  session::FeaturePlug plug_;
};

}  // namespace toblix::help
