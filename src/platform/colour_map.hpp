// How a PC TextAttribute (foreground bits 0-3, background bits 4-6, blink bit 7) is shown on a
// curses terminal: the PC's colour order (blue first) against the terminal's (red first),
// with the bright foregrounds as bold where the terminal has only eight colours.
#pragma once

#include <cstdint>

namespace toblix::platform {

// The terminal colour number for PC colour pc (0-15): 0-7 reordered, 8-15 the same plus 8.
int CursesColour(int pc);

struct CellStyle {
  int foreground = 7;  // terminal colour numbers; unused when the terminal is monochrome
  int background = 0;
  bool bold = false;
  bool reverse = false;
  bool blink = false;
  bool operator==(const CellStyle&) const = default;
};

// colours: how many colours the terminal shows (curses' COLORS), 0 when none are used. With
// fewer than 16 the bright foregrounds become bold; with none, a lit background becomes
// reverse video, as on a monochrome adapter.
CellStyle StyleOf(std::uint8_t attribute, int colours);

}  // namespace toblix::platform
