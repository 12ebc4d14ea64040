// What the terminal's terminfo entry says, as the frame writer and the key decoder take it:
// the control strings, the 256 glyphs of code page 437 in the terminal's own bytes, the keys'
// sequences, and the bytes that leave the program's screen. The entry must be set up (ncurses
// has the screen, or CheckTerminalType is looking at it).
#pragma once

#include <array>
#include <string>
#include <vector>

#include "platform/frame_writer.hpp"
#include "platform/key_decoder.hpp"

namespace toblix::platform {

// Whether TERM names a terminal that can move the cursor; a one-line reason in error when
// not. Looked at before ncurses takes the screen, so a failure leaves it untouched.
bool CheckTerminalType(std::string& error);

// The control strings; colours is how many the terminal has been found to show (0: none).
TerminalControls TerminalControlsFromTerminfo(int colours);
// Each code page 437 glyph as UTF-8 where the terminal speaks it and shows the character one
// column wide, else as a line-drawing character or its ASCII stand-in.
std::array<TerminalGlyph, 256> TerminalGlyphs(bool utf8);
// The sequences the terminal's keys send, by their terminfo names.
std::vector<TerminfoKey> TerminfoKeys();

// What leaves the program's screen at an end by a signal, for a terminal of rows lines:
// attributes and colours off, the normal cursor, the shell's screen back (or, without an
// alternate screen, the cursor on the bottom line).
std::string LeavingBytes(int rows);

}  // namespace toblix::platform
