/*
 * Ties each menu label to one Settings field and the values it may take, and builds the menus
 * whose handlers step through them. Choosing an item runs its handler, which finds the current
 * value by the item's text, writes the next one into Settings and remakes the text. The texts
 * therefore carry state between steps and must agree with Settings. BuildItemTexts has to run
 * before BuildConfigMenus, which puts those texts into the menu records, and RunConfigMenu comes
 * after both. Steps change Settings in memory; the save item calls the function given at
 * construction.
 */
#include "config/config_menu.hpp"

#include <algorithm>
#include <span>
#include <utility>
#include <vector>

namespace toblix::config {

namespace {

constexpr std::array<std::string_view, 16> kColourNames = {
    "Black",    "Blue",         "Green",    "Cyan",      "Red",        "Magenta",
    "Brown",    "LightGray",    "DarkGray", "LightBlue", "LightGreen", "LightCyan",
    "LightRed", "LightMagenta", "Yellow",   "White"};

constexpr std::array<std::string_view, 4> kTncTypeNames = {"Single Port", "Dual Port", "Kam",
                                                           "PK232"};

constexpr int kShortWidth = 24;
constexpr int kColourWidth = 39;
constexpr char kSubmenuMark = 16;  // the right-pointing triangle of an item that pulls down

enum class Naming { kNumber, kTncType, kParity, kPrinter, kColour };

// One value item: its label and hot letter, its field and the values it steps through.
struct ValueItem {
  std::string_view label;
  // Counted from 1, the place of the capital in the label: 4 for the K of "bacKground". Within one
  // menu the letters differ, and a new label must keep it so.
  int hotPos;
  int (*get)(const Settings&);
  void (*set)(Settings&, int);
  std::vector<int> cycle;
  Naming naming;
};

std::vector<int> Range(int first, int last) {
  std::vector<int> values;
  for (int v = first; v <= last; ++v)
    values.push_back(v);
  return values;
}

// Joins cycles with gaps: the Page Size item gets 0, 75 to 80, then 130 to 132.
std::vector<int> With(std::vector<int> head, const std::vector<int>& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

// Expands to two initialisers, the get and the set of a ValueItem, so one use fills both fields.
// The lambdas capture nothing, which lets them become plain function pointers.
#define TOBLIX_FIELD(field, type)                              \
  [](const Settings& s) { return static_cast<int>(s.field); }, \
      [](Settings& s, int v) { s.field = static_cast<type>(v); }

// The order is part of the contract: serial items, then printer, then colours, matching the counts
// in ConfigMenu and the index kPageSizeItem. Background colours stop at 7 because a text attribute
// has three bits for them, while text colours have four.
const std::array<ValueItem, ConfigMenu::kValueItems>& ValueItems() {
  static const std::array<ValueItem, ConfigMenu::kValueItems> items = {{
      {"TNC Type", 1, TOBLIX_FIELD(TncType, std::int16_t), Range(1, 4), Naming::kTncType},
      {"Comms Port", 1, TOBLIX_FIELD(Port, std::int16_t), Range(1, 2), Naming::kNumber},
      {"Baud Rate",
       1,
       TOBLIX_FIELD(Baud, std::int16_t),
       {300, 600, 1200, 2400, 4800, 9600},
       Naming::kNumber},
      {"Parity", 1, TOBLIX_FIELD(Parity, char), {'N', 'O', 'E'}, Naming::kParity},
      {"Wordsize", 1, TOBLIX_FIELD(Wordsize, std::int16_t), {8, 7}, Naming::kNumber},
      {"Stopbit", 1, TOBLIX_FIELD(Stopbit, std::int16_t), Range(1, 2), Naming::kNumber},
      {"Line Feed", 1, TOBLIX_FIELD(LineFeed, std::uint8_t), Range(0, 1), Naming::kPrinter},
      {"Page Size", 1, TOBLIX_FIELD(PaperSize, std::uint8_t),
       With(With({0}, Range(75, 80)), Range(130, 132)), Naming::kPrinter},
      {"lInes Per Page", 2, TOBLIX_FIELD(LinesPerPage, std::uint8_t), With({0}, Range(55, 66)),
       Naming::kPrinter},
      {"bacKground", 4, TOBLIX_FIELD(BackgroundColour, std::uint8_t), Range(0, 7), Naming::kColour},
      {"receiVe Text", 6, TOBLIX_FIELD(ReceiveTextColour, std::uint8_t), Range(0, 15),
       Naming::kColour},
      {"Transmit Text", 1, TOBLIX_FIELD(TransmitTextColour, std::uint8_t), Range(0, 15),
       Naming::kColour},
      {"Highlight Text", 1, TOBLIX_FIELD(HighLightTextColour, std::uint8_t), Range(0, 15),
       Naming::kColour},
      {"Menu backGround", 10, TOBLIX_FIELD(MenuBackgroundColour, std::uint8_t), Range(0, 7),
       Naming::kColour},
      {"Menu Highlight", 1, TOBLIX_FIELD(HighLight, std::uint8_t), Range(0, 15), Naming::kColour},
      {"mEnu Text", 2, TOBLIX_FIELD(MenText, std::uint8_t), Range(0, 15), Naming::kColour},
      {"Menu boX", 8, TOBLIX_FIELD(MenuBoxColour, std::uint8_t), Range(0, 15), Naming::kColour},
      {"Seperator Lines", 1, TOBLIX_FIELD(Seperator, std::uint8_t), Range(0, 15), Naming::kColour},
      {"Non-Selectable Text", 1, TOBLIX_FIELD(NonSelectableColour, std::uint8_t), Range(0, 15),
       Naming::kColour},
      {"seLected Item Background", 3, TOBLIX_FIELD(SelectedItemBackground, std::uint8_t),
       Range(0, 7), Naming::kColour},
      {"seleCted Item Text", 5, TOBLIX_FIELD(SelectedItemTextColour, std::uint8_t), Range(0, 15),
       Naming::kColour},
      {"inDicator Text", 3, TOBLIX_FIELD(IndicatorTextColour, std::uint8_t), Range(0, 15),
       Naming::kColour},
      {"Prompt Box", 1, TOBLIX_FIELD(PromptBoxColour, std::uint8_t), Range(0, 15), Naming::kColour},
      {"prOmpt Text", 3, TOBLIX_FIELD(PromptTextColour, std::uint8_t), Range(0, 15),
       Naming::kColour},
      {"Prompt hIghlight", 9, TOBLIX_FIELD(PromptHighLightColour, std::uint8_t), Range(0, 15),
       Naming::kColour},
      {"Error Box", 7, TOBLIX_FIELD(ErrorBoxColour, std::uint8_t), Range(0, 15), Naming::kColour},
      {"eRror Text", 2, TOBLIX_FIELD(ErrorTextColour, std::uint8_t), Range(0, 15), Naming::kColour},
  }};
  return items;
}

#undef TOBLIX_FIELD

constexpr int kPageSizeItem = 7;
constexpr int kFirstColourItem = ConfigMenu::kSerialItems + ConfigMenu::kPrinterItems;

// Expects a value from the item's cycle, which TextFor checks first; a TNC type outside 1 to 4
// would index past its table. Printer values other than 0 and 1 fall out of the switch and are
// shown as digits, so 75 gives "75".
std::string ValueName(Naming naming, int value) {
  switch (naming) {
    case Naming::kTncType:
      return kTncTypeNames[static_cast<std::size_t>(value - 1)].data();
    case Naming::kParity:
      return std::string(1, static_cast<char>(value));
    case Naming::kColour:
      return std::string(ColourName(value));
    case Naming::kPrinter:
      if (value == 0) return "Off";
      if (value == 1) return "On";
      break;
    case Naming::kNumber:
      break;
  }
  return std::to_string(value);
}

bool InCycle(const ValueItem& item, int value) {
  return std::find(item.cycle.begin(), item.cycle.end(), value) != item.cycle.end();
}

// The empty text for a value outside the cycle also spares ValueName an index it cannot take.
std::string TextFor(const ValueItem& item, int value, int width) {
  if (!InCycle(item, value)) return "";
  return ValueItemText(item.label, ValueName(item.naming, value), width);
}

int WidthOf(int item) {
  return item >= kFirstColourItem ? kColourWidth : kShortWidth;
}

void ZeroMenu(MenuRecord& menu, int left, int top, int right, int bottom, int count) {
  menu = MenuRecord{};
  menu.Left = left;
  menu.Top = top;
  menu.Right = right;
  menu.Bottom = bottom;
  menu.Count = count;
  menu.Current = 1;
}

// Pads the label to 23 cells so that the mark lands in column 24, in line with the ends of the
// serial values.
LenString<40> SubmenuText(std::string_view label) {
  std::string text(label);
  text.resize(kShortWidth - 1, ' ');
  text.push_back(kSubmenuMark);
  return LenString<40>(text);
}

}  // namespace

std::string_view ColourName(int c) {
  // The mask keeps the index inside the table for numbers beyond the range too: 17 gives 1,
  // "Blue".
  return kColourNames[static_cast<std::size_t>(c & 15)];
}

std::string ValueItemText(std::string_view label, std::string_view valueName, int width) {
  std::string text(label);
  const std::size_t used = label.size() + valueName.size();
  // "Baud Rate" and "1200" use 13 of 24 cells, so 11 blanks go between them. The test keeps the
  // unsigned subtraction from wrapping round; a pair that is too long is joined without a blank
  // and not cut.
  if (used < static_cast<std::size_t>(width)) text.append(width - used, ' ');
  text.append(valueName);
  return text;
}

ConfigMenu::ConfigMenu(screen::TextConsole& console, Settings& settings, std::function<bool()> save)
    : console_(console), settings_(settings), save_(std::move(save)), engine_(console, settings) {}

void ConfigMenu::BuildItemTexts() {
  const auto& items = ValueItems();
  // Without a colour display the first 9 texts are made and the colour items keep theirs as they
  // were; the top menu then has no way into that submenu.
  const int count = console_.ColourDisplay() ? kValueItems : kFirstColourItem;
  for (int i = 0; i < count; ++i) {
    const ValueItem& item = items[static_cast<std::size_t>(i)];
    texts_[static_cast<std::size_t>(i)].Assign(TextFor(item, item.get(settings_), WidthOf(i)));
  }
}

void ConfigMenu::FillValueItem(MenuRecord& menu, int k, int item) {
  MenuItem& entry = menu.Item(k);
  entry.Text = texts_[static_cast<std::size_t>(item)];
  entry.HotPos = ValueItems()[static_cast<std::size_t>(item)].hotPos;
  // The handler holds a reference to its entry, so the entry must stay in place as long as the
  // handler can run. After the step the new text is put into the entry again, since StepValue
  // changes only texts_.
  entry.Handler = [this, &entry, item] {
    StepValue(item);
    entry.Text = texts_[static_cast<std::size_t>(item)];
  };
}

void ConfigMenu::BuildConfigMenus() {
  // Each menu has one row per item, Top and Bottom included, and is two columns wider than its
  // texts: rows 3 to 20 hold 18 colours, and columns 30 to 70 are 41 for texts of 39. A change in
  // count or width must change the corners too.
  ZeroMenu(colours_, 30, 3, 70, 20, kColourItems);
  for (int k = 1; k <= kColourItems; ++k)
    FillValueItem(colours_, k, kFirstColourItem + k - 1);

  ZeroMenu(printer_, 45, 8, 70, 10, kPrinterItems);
  for (int k = 1; k <= kPrinterItems; ++k)
    FillValueItem(printer_, k, kSerialItems + k - 1);

  const bool colour = console_.ColourDisplay();
  ZeroMenu(top_, 54, 3, 79, colour ? 11 : 10, colour ? 9 : 8);
  for (int k = 1; k <= kSerialItems; ++k)
    FillValueItem(top_, k, k - 1);
  int k = kSerialItems + 1;
  // The submenu runs on the same engine inside this handler, which returns only when the submenu's
  // RunMenu does.
  top_.Item(k) = {SubmenuText("pRinter Set Up"), [this] { engine_.RunMenu(printer_); }, 2};
  if (colour) {
    top_.Item(++k) = {SubmenuText("cOlours"), [this] { engine_.RunMenu(colours_); }, 2};
  }
  top_.Item(++k) = {LenString<40>("sAve Changes"), [this] { Save(); }, 2};
}

void ConfigMenu::RunConfigMenu() {
  engine_.RunMenu(top_);
}

// The current value is the one the item's text names: an item whose text names none (a value
// read from the file outside the cycle) does not step.
void ConfigMenu::StepValue(int item) {
  const ValueItem& value = ValueItems()[static_cast<std::size_t>(item)];
  const std::size_t slot = static_cast<std::size_t>(item);
  const int width = WidthOf(item);
  // Works because the names within a cycle differ and the texts fit their 40 cells, so at most one
  // value gives the stored text.
  auto current = std::find_if(value.cycle.begin(), value.cycle.end(), [&](int v) {
    return texts_[slot].view() == TextFor(value, v, width);
  });
  if (current == value.cycle.end()) return;

  // The last value wraps to the first: Baud Rate goes from 4800 to 9600, then to 300.
  auto next = std::next(current) == value.cycle.end() ? value.cycle.begin() : std::next(current);
  if (item == kPageSizeItem) {
    // Wide paper is offered only while a page is short enough for it.
    const bool longPages = settings_.LinesPerPage >= 59;
    // With 60 lines a page, a step from 80 goes to 0, shown as "Off", instead of on to 130.
    if (*current == 80 && longPages) next = value.cycle.begin();
    if (*current >= 130 && longPages) next = current;
  }
  value.set(settings_, *next);
  // The next step looks for its starting value in this text, so it must change together with the
  // field.
  texts_[slot].Assign(TextFor(value, *next, width));
}

void ConfigMenu::Save() {
  // With no save function set, the choice counts as a success and simply asks the menu to close.
  if (!save_ || save_()) {
    engine_.CloseRequest = true;
    return;
  }
  // The old file is still whole; the operator hears the refusal and may try again or leave
  // with Esc, keeping the changes for this run.
  console_.StartTone(100);
  console_.DelayMs(250);
  console_.StopTone();
}

}  // namespace toblix::config
