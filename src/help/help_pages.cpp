// The page texts are the program's own summary of its key map; several pages are another
// page with a row or two changed, and are built that way so the shared rows exist once.
#include "help/help_pages.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace toblix::help {

namespace {

// Replaces (or, for an empty text, blanks) the given rows of a page.
HelpPage With(HelpPage page, std::initializer_list<HelpRow> changes) {
  // Changes are applied in list order, so if two of them name the same row the later one stands.
  for (const HelpRow& change : changes) {
    // The old row is removed whatever the new text is, because adding alone would leave two texts
    // for one row. A row number the page lacks removes nothing, so a change can also add a row.
    std::erase_if(page, [&](const HelpRow& r) { return r.row == change.row; });
    // An empty text stops after the removal: With(kH2, {{13, ""}}) takes that page from twelve
    // rows to eleven, and row 13 shows blank.
    if (!change.text.empty()) page.push_back(change);
  }
  // New rows were appended at the end, so sorting by row number puts the page back in
  // top-to-bottom order.
  std::sort(page.begin(), page.end(),
            [](const HelpRow& a, const HelpRow& b) { return a.row < b.row; });
  // The page was taken by value, so the shared page it was copied from keeps its own rows.
  return page;
}

// The arrows are written as hex escapes, which take in every hex digit that follows. The space or
// comma after each one ends it; a letter from a to f or a digit there would change the character.
const HelpPage kP1 = {
    {2, "   F1  This Screen."},
    {3, "   F2  Send RECEIVE Screen or File to Printer."},
    {4, "   F3  Send an ASCII File (Enter Path and Name)."},
    {5, "   F4  Receive an ASCII file To Disc"},
    {6, "       (Enter Path and Name)."},
    {7, "   F5  To Zoom receive Window to full Screen,"},
    {8, "       (Only in Scroll Mode)."},
    {9, "   F6  To Toggle between Transmit and Receive"},
    {10, "       Window. (To Scroll Receive Window."},
    {11, "       Toggle to Receive Window, use \x18 \x19,"},
    {12, "       Page Up/Down or Home and End Key)."},
    {13, "       (To Scroll Transmit Window, Toggle"},
    {14, "       to Transmit Window, use \x18 \x19,"},
    {16, "  (Press <ESC> to Quit or <PGDN> for next Screen)"},
};

// Row 2 finishes the sentence that rows 13 and 14 of kP1 begin, so the two pages must stay next to
// each other and be reworded together.
const HelpPage kP2 = {
    {2, "       Page Up/Down or Home to enter Scroll"},
    {3, "       mode then again to Scroll Window."},
    {4, "       Use End Key to Exit Scroll Mode."},
    {5, "   F7  Send a BINARY File (YAPP Compatible)"},
    {6, "       (Enter Path and Name)."},
    {7, "   F8  Receive a BINARY File (YAPP Compatible)"},
    {8, "       (Enter Path and Name)."},
    {9, "   F9  Open a Type Ahead Buffer for Editing."},
    {10, "   F10 Send The Edited Type Ahead Buffer. (Beeps"},
    {11, "       if empty.)"},
    {12, "   Ctrl D  Set TNC Clock To Computer's clock."},
    {13, "   Ctrl O  Run a DOS Shell."},
    {15, "  (Press <ESC> to Quit    <PGUP> for last Screen)"},
    {16, "           ( or <PGDN> for next Screen )"},
};

// The bottom row names only PGUP because this page ends its set. The footers are plain text and do
// not follow the page's position, so adding or moving a page means changing them by hand.
const HelpPage kP3 = {
    {2, "   Ctrl W   Turn WORDWRAP On & Off."},
    {3, "   Shft F5  Turn CLOCK On & Off."},
    {4, "   Alt X or ESC To EXIT to MAIN MENU."},
    {5, "   Alt X or ESC to Quit PROGRAM."},
    {6, "       (You can only Quit from Main Menu.)"},
    {8, "       [Editor commands in WORDWRAP mode]"},
    {9, "   To Edit current line use \x1b \x1a, Ctrl \x1b \x1a or"},
    {10, "   Home and End Keys."},
    {11, "   Use INS key to insert/overwrite a character."},
    {12, "   Ctrl Y  To DELETE line."},
    {16, "  (Press <ESC> to Quit or <PGUP> for last Screen)"},
};

// Built from kP1 at program start. Objects in one source file are initialised in the order they
// are defined, so a page must stand below the page it is built from and above the set that copies
// it.
const HelpPage kH1 = With(kP1, {{12, "       Page Up/Down or Home and End Key.)"}});

// Row 2 carries on from rows 13 and 14 of kH1, which come unchanged from kP1. Row 13 starts a
// sentence that kH3 finishes.
const HelpPage kH2 = {
    {2, "       Page Up/Down or Home to enter Scroll"},
    {3, "       mode then again to Scroll Window."},
    {4, "       Use End Key to Exit Scroll Mode."},
    {5, "   F7  Only used in packet mode."},
    {6, "   F8  Only used in packet mode."},
    {7, "   F9  Only used in packet mode."},
    {8, "   F10 Only used in packet mode."},
    {10, "   Ctrl O   Run a DOS Shell."},
    {11, "   Shft F5  Turn CLOCK On & Off."},
    {13, "  The ALT Key plus any function key, F1 to F10"},
    {15, "  (Press <ESC> to Quit    <PGUP> for last Screen)"},
    {16, "           ( or <PGDN> for next Screen )"},
};

// Opens with the end of the sentence from kH2 and breaks off at row 13, whose last words are on
// row 2 of kH4.
const HelpPage kH3 = {
    {2, "  will open any one of 10 buffers for editing,"},
    {3, "  with full editing facilities.  CTRL C  will"},
    {4, "  clear the buffer and CTRL S  will save the"},
    {5, "  buffer to disk. (only in the default directory.)"},
    {7, "  The CTRL Key and any function key, F1 to F10"},
    {8, "  will transmit any one of 10 buffers."},
    {9, "  The SHIFT Key and F1 function key will open a"},
    {10, "  window for entering any number of buffers and"},
    {11, "  the number of times to send them."},
    {12, "  Press CTRL plus function key to set Buffers"},
    {13, "  then enter 1 to 9 for the number of times to"},
    {15, "  (Press <ESC> to Quit    <PGUP> for last Screen)"},
    {16, "           ( or <PGDN> for next Screen )"},
};

const HelpPage kH4 = {
    {2, "  send the buffers."},
    {3, "  Start a new line and press ESC when done."},
    {5, "  The SHIFT Key and F2 will send the buffers to"},
    {6, "  the TNC."},
    {8, "   Alt X  or ESC  to EXIT to MAIN MENU."},
    {9, "   Alt X  or ESC  to Quit PROGRAM."},
    {10, "       (You can only Quit from Main Menu)"},
    {16, "  (Press <ESC> to Quit or <PGUP> for last Screen)"},
};

const HelpPage kN1 = With(kH1, {{4, "   F3  Not used in Navtex mode."}});
// Row 13 is dropped because it starts the sentence about the ALT key that continues on kH3, and
// the Navtex set goes to kN3 instead.
const HelpPage kN2 = With(kH2, {{13, ""}});

const HelpPage kN3 = {
    {2, "   Alt X  or ESC  to EXIT to MAIN MENU."},
    {3, "   Alt X  or ESC  to Quit PROGRAM."},
    {4, "       (You can only Quit from Main Menu)"},
    {16, "  (Press <ESC> to Quit    <PGUP> for last Screen)"},
};

// Row 14 stops in mid-sentence and kT2 completes it, so these two pages also belong together in
// this order.
const HelpPage kT1 = {
    {2, "   The Type Ahead Buffer will hold up to 255"},
    {3, "   characters with full editing facilities."},
    {4, "   CTRL C  will clear all characters from the"},
    {5, "   buffer. Exiting packet mode will also clear"},
    {6, "   the buffer"},
    {8, "   To Edit buffer use \x1b \x1a, Ctrl \x1b \x1a, \x18 \x19 or"},
    {9, "   Home and End Keys."},
    {10, "   Use INS key to insert/overwrite a character."},
    {12, "   F9  Will Enter and Exit the Type Ahead buffer."},
    {13, "   F10 Will send the buffer to the TNC."},
    {14, "       (While in Type Ahead mode it will send"},
    {16, "  (Press <ESC> to Quit or <PGDN> for next Screen)"},
};

const HelpPage kT2 = {
    {2, "  the buffer to the TNC with no indication of"},
    {3, "  what is sent, it will also send a CR so Don't"},
    {4, "  Forget to finish on a whole word."},
    {5, "  In Transmit mode it will send the buffer to the"},
    {6, "  TNC and write the buffer to the screen, it will"},
    {7, "  leave the cursor at the end of the line for you"},
    {8, "  to continue and will not have sent a CR."},
    {16, "  (Press <ESC> to Quit or <PGUP> for last Screen)"},
};

// Pairs a mode word with the box title to show for it.
struct TitleFor {
  std::string_view modeWord;
  std::string_view title;
};

// Several words may share a title: "cw" and "morse" both give " Cw Help ", and "rtty" and "baudot"
// both give " Rtty Help ". The spaces inside the quotes are part of the title.
constexpr std::array<TitleFor, 9> kHfTitles = {{
    {"amtor", " Amtor Help "},
    {"ascii", " Ascii Help "},
    {"cw", " Cw Help "},
    {"morse", " Cw Help "},
    {"gtor", " G-tor Help "},
    {"pactor", " Pactor Help "},
    {"pt", " Pactor Help "},
    {"rtty", " Rtty Help "},
    {"baudot", " Rtty Help "},
}};

// The title is left empty because one set serves several modes; SessionHelpTitle finds the title
// from the mode word. The sets copy their pages, so they must be defined after them.
const HelpSet kHfSet{"", {kH1, kH2, kH3, kH4}};
const HelpSet kNavtexSet{" Navtex Help ", {kN1, kN2, kN3}};
const HelpSet kPacketSet{" Packet Help ", {kP1, kP2, kP3}};
const HelpSet kTypeAheadSet{" Type Ahead Help ", {kT1, kT2}};

}  // namespace

// Builds a new page on each call, with the texts pointing at string literals, so the caller may
// keep the result.
HelpPage MainMenuHelpPage(bool multimode, bool colourDisplay) {
  if (multimode) {
    // Rows 11 and 12 are left out here because their wording depends on the display; With adds
    // them below.
    HelpPage page = {
        {2, "  Alt A  for AMTOR Mode."},
        {3, "  Alt S  for ASCII Mode."},
        {4, "  Alt C  for CW Mode."},
        {5, "  Alt G  for G-TOR Mode."},
        {6, "  Alt N  for NAVTEX Mode."},
        {7, "  Alt P  for PACKET Mode."},
        {8, "  Alt T  for PACTOR Mode."},
        {9, "  Alt R  for RTTY Mode."},
        {10, "  Alt W  for WEFAX Mode.  (Not Implimented.)"},
        {14, "  F1     for all HELP Screens."},
        {16, "      (Press <ESC> to Quit this Screen)"},
    };
    if (colourDisplay) {
      return With(page, {{11, "  Alt O  to Configure SERIAL PORT, PRINTER"},
                         {12, "         PORT and set SCREEN COLOURS."}});
    }
    return With(page,
                {{11, "  Alt O  to Configure SERIAL PORT and"}, {12, "         PRINTER PORT."}});
  }
  // The packet-only pages use at most row 9, which is all that fits in their smaller box: its
  // edges at 4 and 14 leave nine rows between them.
  if (colourDisplay) {
    return {
        {2, "  Alt P  for PACKET Mode."},
        {3, "  Alt O  to Configure SERIAL PORT,"},
        {4, "         PRINTER PORT and set SCREEN"},
        {5, "         COLOURS."},
        {7, "  F1     for all HELP Screens."},
        {9, "   (Press <ESC> to Quit this Screen)"},
    };
  }
  return {
      {2, "  Alt P  for PACKET Mode."},
      {3, "  Alt O  to Configure SERIAL PORT and"},
      {4, "         PRINTER PORT."},
      {6, "  F1     for all HELP Screens."},
      {8, "   (Press <ESC> to Quit this Screen)"},
  };
}

// The reference is to one of the constant sets above, so it stays valid while the program runs,
// but it must not be used before they have been initialised.
const HelpSet& SessionHelpSet(const session::ModeWord& modeWord, bool typeAheadActive) {
  const std::string_view word = modeWord.view();
  if (word == "navtex") return kNavtexSet;
  // The type-ahead flag matters in packet mode alone; with any other word it is ignored.
  if (word == "packet") return typeAheadActive ? kTypeAheadSet : kPacketSet;
  return kHfSet;
}

std::string_view SessionHelpTitle(const session::ModeWord& modeWord, bool typeAheadActive) {
  const HelpSet& set = SessionHelpSet(modeWord, typeAheadActive);
  // The HF set is recognised by its address, not by its empty title. This works because
  // SessionHelpSet returns the constant itself; returning a copy would make this test true every
  // time.
  if (&set != &kHfSet) return set.title;
  // The comparison is exact, so "morse" matches its row but "Morse" would not and would fall
  // through to the empty title.
  for (const TitleFor& t : kHfTitles) {
    if (t.modeWord == modeWord.view()) return t.title;
  }
  return "";
}

}  // namespace toblix::help
