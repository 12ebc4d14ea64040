// The five fixed windows of the session screen. Each sets its colours from the Settings and
// the TextConsole window; the transmit and type-ahead windows put the cursor where the
// session left it, underline in insert mode and block in overwrite mode.
#pragma once

#include "base/settings.hpp"
#include "screen/text_console.hpp"

namespace toblix::screen {

struct Position {
  int x = 1;
  int y = 1;
  bool operator==(const Position&) const = default;
};

void SelectFullScreen(TextConsole& console);
void SelectReceiveWindow(TextConsole& console, const config::Settings& settings);
void SelectTransmitWindow(TextConsole& console, const config::Settings& settings,
                          Position transmitCursor, bool insertMode);
void SelectTypeAheadWindow(TextConsole& console, const config::Settings& settings,
                           Position typeAheadCursor, bool insertMode);
void SelectZoomWindow(TextConsole& console, const config::Settings& settings);

}  // namespace toblix::screen
