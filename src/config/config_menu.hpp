// The configuration menu: a top menu at the right edge of the screen with the TNC and serial
// items, the printer submenu, on a colour display the colours submenu, and "sAve Changes".
// Choosing a value item steps its Settings field to the next value of a fixed cycle at once;
// nothing is typed. The three menus are built once at start-up and kept for the run, so each
// reopens on the item last selected. The item texts live apart from the menu records, so
// building the records afresh never loses them.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <string_view>

#include "base/len_string.hpp"
#include "base/settings.hpp"
#include "config/menu_engine.hpp"
#include "screen/text_console.hpp"

namespace toblix::config {

// The name of colour number c (0-15).
std::string_view ColourName(int c);

// A value item's text: label, blanks, then the value's name ending in column `width`; empty
// when the value is not in the item's cycle.
std::string ValueItemText(std::string_view label, std::string_view valueName, int width);

class ConfigMenu {
 public:
  // save writes the Settings to the configuration file; false when that failed.
  ConfigMenu(screen::TextConsole& console, Settings& settings, std::function<bool()> save);
  ConfigMenu(const ConfigMenu&) = delete;
  ConfigMenu& operator=(const ConfigMenu&) = delete;

  // Every value item's text from the Settings as they are now.
  void BuildItemTexts();
  // The colours submenu, the printer submenu, then the top menu, shaped by ColourDisplay.
  void BuildConfigMenus();
  // Alt-O at the main menu; returns after Esc or a save. The caller redraws its screen.
  void RunConfigMenu();

  MenuRecord& TopMenu() { return top_; }
  MenuRecord& PrinterMenu() { return printer_; }
  MenuRecord& ColoursMenu() { return colours_; }
  MenuEngine& Engine() { return engine_; }

  // The value items, in the order of their texts: 6 serial, 3 printer, 18 colours.
  static constexpr int kSerialItems = 6;
  static constexpr int kPrinterItems = 3;
  static constexpr int kColourItems = 18;
  static constexpr int kValueItems = kSerialItems + kPrinterItems + kColourItems;

 private:
  void StepValue(int item);
  void Save();
  void FillValueItem(MenuRecord& menu, int k, int item);

  screen::TextConsole& console_;
  Settings& settings_;
  std::function<bool()> save_;
  MenuEngine engine_;
  std::array<LenString<40>, kValueItems> texts_;
  MenuRecord top_;
  MenuRecord printer_;
  MenuRecord colours_;
};

}  // namespace toblix::config
