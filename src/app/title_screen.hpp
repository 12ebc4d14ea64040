// The title screen shown once at start-up: TOBLIX in block letters, the three words with their
// initials highlighted and the version, held for a fixed time that no key shortens. Keys typed
// meanwhile are left waiting for the main menu.
#pragma once

#include "base/settings.hpp"
#include "base/time_source.hpp"
#include "screen/text_console.hpp"

namespace toblix::app {

inline constexpr Millis kTitleScreenTime = 2500;

// Expects the whole screen as the current window, in the console's start-up colours. Leaves
// it cleared in those colours and the text colours set to TransmitTextColour on
// BackgroundColour.
void ShowTitleScreen(screen::TextConsole& console, const config::Settings& settings);

}  // namespace toblix::app
