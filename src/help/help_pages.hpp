// The help pages: the main-menu help in its two versions and the paged help of each session
// mode, as data. A page is the rows of a help box's inside (1-based, 16 rows at most); rows
// not listed are blank. The arrows are the code page 437 glyphs 24 to 27.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "session/mode_word.hpp"

namespace toblix::help {

struct HelpRow {
  int row;
  std::string_view text;
};

using HelpPage = std::vector<HelpRow>;

struct HelpSet {
  std::string_view title;
  std::vector<HelpPage> pages;
};

HelpPage MainMenuHelpPage(bool multimode, bool colourDisplay);

// The session help for the mode word and the type-ahead flag; a mode word of no set gives the
// HF set, with the title its mode word would have there (none: an empty title).
const HelpSet& SessionHelpSet(const session::ModeWord& modeWord, bool typeAheadActive);
std::string_view SessionHelpTitle(const session::ModeWord& modeWord, bool typeAheadActive);

}  // namespace toblix::help
