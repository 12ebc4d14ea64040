/*
 * Shows help pages in a framed window and holds the program in a key loop until Esc. Both Show
 * functions open the box, draw a page, hide the cursor, wait for keys and finish through
 * CloseHelpBox. SessionHelp ties the session version to F1, taking the mode and type-ahead state
 * at the moment of the key press.
 */
#include "help/help_screens.hpp"

#include <cstdint>

#include "base/pc_keys.hpp"
#include "help/help_pages.hpp"
#include "screen/direct_screen.hpp"
#include "type_ahead/type_ahead_mode.hpp"

namespace toblix::help {

namespace {

namespace keys = screen::keys;

struct BoxGeometry {
  int left, top, right, bottom;
};

constexpr BoxGeometry kMultimodeMenuBox{18, 4, 64, 21};
constexpr BoxGeometry kPacketOnlyMenuBox{20, 4, 60, 14};
constexpr BoxGeometry kSessionBox{14, 4, 66, 21};

void OpenHelpBox(const HelpScreens& help, const BoxGeometry& box, std::string_view title) {
  const config::Settings& s = help.settings;
  const int background = config::Background(s.MenuBackgroundColour);
  help.windows.OpenBox(box.left, box.top, box.right, box.bottom, title,
                       screen::MakeAttribute(config::Foreground(s.MenText), background),
                       screen::MakeAttribute(config::Foreground(s.MenuBoxColour), background),
                       screen::kFrameSingle);
  help.console.SetTextBackground(background);
  help.console.ClearWindow();
}

// Rows are written from the inside's first column and never followed by a line break, so the
// inside never scrolls.
void DrawPage(const HelpScreens& help, const HelpPage& page) {
  screen::TextConsole& console = help.console;
  // Clearing first removes the previous page's rows, since a page lists only the rows that have
  // text.
  console.ClearWindow();
  console.SetTextColour(config::Foreground(help.settings.MenText));
  for (const HelpRow& row : page) {
    console.MoveCursor(1, row.row);
    console.WriteText(row.text);
  }
}

// An extended key is read whole, so a scan code of 27 cannot pass for an Esc.
void WaitForPlainEsc(screen::TextConsole& console) {
  for (;;) {
    if (console.ReadWholeKey() == keys::kEsc) return;
  }
}

// Ends both kinds of help, and brings back the cursor that they hid.
void CloseHelpBox(const HelpScreens& help) {
  help.console.SetTextColour(config::Foreground(help.settings.TransmitTextColour));
  help.windows.CloseBox();
  screen::ShowNormalCursor(help.console);
}

}  // namespace

// The multimode flag selects both the box and the text, which must fit each other.
void ShowMainMenuHelp(const HelpScreens& help, bool multimode) {
  const BoxGeometry& box = multimode ? kMultimodeMenuBox : kPacketOnlyMenuBox;
  OpenHelpBox(help, box, " Main Menu Help ");
  DrawPage(help, MainMenuHelpPage(multimode, help.console.ColourDisplay()));
  screen::HideCursor(help.console);
  WaitForPlainEsc(help.console);
  CloseHelpBox(help);
}

void ShowSessionHelp(const HelpScreens& help, const session::ModeWord& modeWord,
                     bool typeAheadActive) {
  const HelpSet& set = SessionHelpSet(modeWord, typeAheadActive);
  OpenHelpBox(help, kSessionBox, SessionHelpTitle(modeWord, typeAheadActive));
  screen::HideCursor(help.console);
  std::size_t page = 0;
  // Drawn without a check, so a set must hold at least one page.
  DrawPage(help, set.pages[page]);
  for (;;) {
    const auto [code, scan] = help.console.GetKey();
    if (code == keys::kEsc) break;
    // Ordinary characters are ignored here because keypad digits share scan codes with the paging
    // keys.
    if (code != 0) continue;
    // Paging stops at both ends without redrawing: in a set of 3 pages, PgDn at index 2 does
    // nothing. The test for page > 0 also keeps the unsigned index from wrapping.
    if (scan == keys::kPgDn && page + 1 < set.pages.size()) {
      DrawPage(help, set.pages[++page]);
    } else if (scan == keys::kPgUp && page > 0) {
      DrawPage(help, set.pages[--page]);
    }
  }
  CloseHelpBox(help);
}

// The handler holds context by reference, so context must outlive the key binding. Type-ahead
// counts as off when the registry has no such mode.
SessionHelp::SessionHelp(session::SessionContext& context) : plug_(context.registry) {
  plug_.OnKey(keys::kF1, [&context] {
    const session::SessionServices& services = context.services;
    const session::TypeAheadMode* typeAhead = context.registry.Find<session::TypeAheadMode>();
    ShowSessionHelp({services.console, services.windows, services.settings}, services.modeWord,
                    typeAhead != nullptr && typeAhead->TypeAheadOn());
  });
}

}  // namespace toblix::help
