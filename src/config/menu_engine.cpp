/*
 * Runs a boxed menu by painting into the record's own screen copy and turning keys into bar moves,
 * handler calls or an exit. RunMenu captures the screen, draws the frame and items over it, then
 * repeats MenuStep, which shows the bar, waits for a key and moves Current. Enter runs the current
 * item's handler, and a printable key goes to HotLetterSearch. The Put and Draw code changes only
 * the copy; Show makes it visible. The three attributes are worked out at the start of a run and
 * shared by the drawing methods.
 */
#include "config/menu_engine.hpp"

#include "base/pc_keys.hpp"

namespace toblix::config {

namespace {

namespace keys = screen::keys;

// The bar's attribute when the console reports no colour display; the two selected-item settings
// are then not used.
constexpr std::uint8_t kMonochromeSelected = 0x70;

// Cells outside the screen are dropped, so a box at the edge is clipped instead of writing past
// the buffer. Column 3 of row 1 gives 2 * (0 + 2) = 4: the glyph goes to byte 4 and the attribute
// to byte 5.
void PutCell(MenuRecord& menu, int x, int y, std::uint8_t glyph, std::uint8_t attribute) {
  if (x < 1 || x > screen::kColumns || y < 1 || y > screen::kRows) return;
  const std::size_t i = static_cast<std::size_t>(2 * ((y - 1) * screen::kColumns + (x - 1)));
  menu.Screen[i] = glyph;
  menu.Screen[i + 1] = attribute;
}

// Scan codes of the named extended keys, by class.
struct ScanClass {
  std::uint8_t scan;
  int keyClass;
};
constexpr ScanClass kScanClasses[] = {
    {keys::kUp, key_class::kUp},       {keys::kDown, key_class::kDown},
    {keys::kRight, key_class::kRight}, {keys::kLeft, key_class::kLeft},
    {keys::kDel, key_class::kDel},     {keys::kIns, key_class::kIns},
    {keys::kHome, key_class::kHome},   {keys::kEnd, key_class::kEnd},
    {keys::kPgUp, key_class::kPgUp},   {keys::kPgDn, key_class::kPgDn},
};

// The Alt-letter scan codes in alphabetical order, A to Z.
constexpr std::uint8_t kAltLetterScans[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                              49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};

// The letter's place in the table gives its class: scan code 48 is at index 1, so Alt-B is 11 + 1
// = 12. The F-key sum relies on F1 to F10 having consecutive scan codes.
int ExtendedClass(std::uint8_t s) {
  if (s >= keys::kF1 && s <= keys::kF10) return s - keys::kF1 + 1;
  for (int i = 0; i < 26; ++i) {
    if (kAltLetterScans[i] == s) return 11 + i;
  }
  for (const ScanClass& sc : kScanClasses) {
    if (sc.scan == s) return sc.keyClass;
  }
  return key_class::kNone;
}

int CharacterClass(std::uint8_t c) {
  switch (c) {
    case keys::kCr:
      return key_class::kEnter;
    case keys::kTab:
      return key_class::kTab;
    case keys::kBackspace:
      return key_class::kBackspace;
    case keys::kEsc:
      return key_class::kEsc;
    case 32:
      return key_class::kSpace;
    default:
      break;
  }
  // Digits must be tested before the general range, which includes them; having their own class,
  // they never start a hot letter search.
  if (c >= '0' && c <= '9') return key_class::kDigit;
  if (c >= 33) return key_class::kPrintable;
  return key_class::kNone;
}

std::uint8_t UpperCase(std::uint8_t c) {
  return c >= 'a' && c <= 'z' ? static_cast<std::uint8_t>(c - 'a' + 'A') : c;
}

}  // namespace

int KeyClassOf(std::uint8_t c, bool extended, std::uint8_t s) {
  return extended ? ExtendedClass(s) : CharacterClass(c);
}

// Called once per run, so a colour changed by a handler shows only after the next RunMenu.
void MenuEngine::ComputeAttributes() {
  const int background = Background(settings_.MenuBackgroundColour);
  normal_ = screen::MakeAttribute(Foreground(settings_.MenText), background);
  hot_ = screen::MakeAttribute(Foreground(settings_.HighLight), background);
  selected_ = console_.ColourDisplay()
                  ? screen::MakeAttribute(Foreground(settings_.SelectedItemTextColour),
                                          Background(settings_.SelectedItemBackground))
                  : kMonochromeSelected;
}

void MenuEngine::RunMenu(MenuRecord& menu) {
  screen::HideCursor(console_);
  ComputeAttributes();
  // Cleared at the start, so a request left from an earlier run cannot end this one after its
  // first key.
  CloseRequest = false;
  // Must come before any drawing: the cells around the box keep what was on the screen, because
  // Show later writes the whole copy back.
  screen::SaveScreen(console_, menu.Screen);
  DrawMenuFrame(menu);
  DrawMenuItems(menu);
  do {
    MenuStep(menu);
    if (menu.LastClass == key_class::kEnter) {
      // An item may have no handler; calling an empty std::function would throw.
      if (menu.Item(menu.Current).Handler) menu.Item(menu.Current).Handler();
    } else if (menu.LastClass == key_class::kPrintable) {
      HotLetterSearch(menu);
    }
  } while (menu.LastClass != key_class::kEsc && !CloseRequest);
}

// A character code of 0 marks an extended key, told apart by its scan code. The character is kept
// in lastChar_ for HotLetterSearch.
int MenuEngine::ReadKeyClass() {
  const screen::PcKey key = console_.GetKey();
  lastChar_ = key.code;
  lastExtended_ = lastChar_ == 0;
  return KeyClassOf(lastChar_, lastExtended_, key.scan);
}

// Current must be from 1 to Count on entry. The moves wrap: with 5 items, Down on 5 goes to 1 and
// Up on 1 goes to 5.
void MenuEngine::MenuStep(MenuRecord& menu) {
  DrawSelectedItem(menu, menu.Current);
  Show(menu);
  menu.LastClass = ReadKeyClass();
  // Removes the bar from the copy only. The screen keeps showing it until the next Show, so it
  // stays visible while a handler runs.
  DrawItem(menu, menu.Current);
  if (menu.LastClass == key_class::kDown) {
    menu.Current = menu.Current >= menu.Count ? 1 : menu.Current + 1;
  } else if (menu.LastClass == key_class::kUp) {
    menu.Current = menu.Current <= 1 ? menu.Count : menu.Current - 1;
  }
}

// Only the typed letter is upper-cased, so the hot letter in Text must be a capital: "a" finds
// "sAve Changes" with HotPos 2. The first match wins.
void MenuEngine::HotLetterSearch(MenuRecord& menu) {
  const char wanted = static_cast<char>(UpperCase(lastChar_));
  for (int k = 1; k <= menu.Count; ++k) {
    const MenuItem& item = menu.Item(k);
    if (item.HotPos < 1 || static_cast<std::size_t>(item.HotPos) > item.Text.size()) continue;
    if (item.Text[static_cast<std::size_t>(item.HotPos - 1)] != wanted) continue;
    // The bar is shown on the found item before its handler runs, and Current stays there
    // afterwards.
    menu.Current = k;
    DrawSelectedItem(menu, k);
    Show(menu);
    DrawItem(menu, k);
    if (item.Handler) item.Handler();
    return;
  }
}

// The frame lies one cell outside the item area: with Left 5 and Right 20 its sides are in columns
// 4 and 21.
void MenuEngine::DrawMenuFrame(MenuRecord& menu) const {
  const std::uint8_t frame = screen::MakeAttribute(Foreground(settings_.MenuBoxColour),
                                                   Background(settings_.MenuBackgroundColour));
  PutCell(menu, menu.Left - 1, menu.Top - 1, 218, frame);
  PutCell(menu, menu.Right + 1, menu.Top - 1, 191, frame);
  PutCell(menu, menu.Right + 1, menu.Bottom + 1, 217, frame);
  PutCell(menu, menu.Left - 1, menu.Bottom + 1, 192, frame);
  for (int x = menu.Left; x <= menu.Right; ++x) {
    PutCell(menu, x, menu.Top - 1, 196, frame);
    PutCell(menu, x, menu.Bottom + 1, 196, frame);
  }
  for (int y = menu.Top; y <= menu.Bottom; ++y) {
    PutCell(menu, menu.Left - 1, y, 179, frame);
    PutCell(menu, menu.Right + 1, y, 179, frame);
  }
}

void MenuEngine::DrawItem(MenuRecord& menu, int k) const {
  DrawItemLine(menu, k, false);
}

void MenuEngine::DrawSelectedItem(MenuRecord& menu, int k) const {
  DrawItemLine(menu, k, true);
}

// A blank in column Left, then Text cut at Right and padded with blanks; the selected look is
// one bar with no hot letter of its own.
void MenuEngine::DrawItemLine(MenuRecord& menu, int k, bool selected) const {
  const MenuItem& item = menu.Item(k);
  const int y = menu.Top + k - 1;
  const std::uint8_t plain = selected ? selected_ : normal_;
  PutCell(menu, menu.Left, y, ' ', plain);
  for (int x = menu.Left + 1; x <= menu.Right; ++x) {
    const std::size_t i = static_cast<std::size_t>(x - menu.Left - 1);
    const std::uint8_t glyph = i < item.Text.size() ? static_cast<std::uint8_t>(item.Text[i]) : ' ';
    // HotPos counts from 1 and i from 0. With Left 10 and HotPos 2, the hot letter is at i = 1,
    // column 12.
    const bool hot = !selected && static_cast<int>(i) + 1 == item.HotPos;
    PutCell(menu, x, y, glyph, hot ? hot_ : plain);
  }
}

void MenuEngine::DrawMenuItems(MenuRecord& menu) {
  // Stops at Bottom, so surplus items do not overwrite the frame.
  for (int k = 1; k <= menu.Count && menu.Top + k - 1 <= menu.Bottom; ++k) {
    if (k == menu.Current) {
      DrawSelectedItem(menu, k);
    } else {
      DrawItem(menu, k);
    }
  }
  Show(menu);
}

// Replaces the full screen, covering whatever a handler left there.
void MenuEngine::Show(const MenuRecord& menu) {
  screen::RestoreScreen(console_, menu.Screen);
}

}  // namespace toblix::config
