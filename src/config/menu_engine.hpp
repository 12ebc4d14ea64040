// The pull-down menu engine: a boxed vertical list of items run on the full screen until Esc
// or a close request. Every drawing goes into the menu's private copy of the screen (two bytes
// a cell, glyph then attribute, row by row), which is then put on the screen whole, so a menu
// needs no clean-up: whoever draws next covers it. Columns and rows are 1-based screen
// positions; items are numbered from 1.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "base/len_string.hpp"
#include "base/settings.hpp"
#include "screen/direct_screen.hpp"
#include "screen/text_console.hpp"

namespace toblix::config {

inline constexpr int kMaxMenuItems = 18;

struct MenuItem {
  LenString<40> Text;
  std::function<void()> Handler;
  int HotPos = 0;  // 1-based position of the hot letter in Text; 0 for none
};

// The class of a key: 1-10 F1-F10, 11-36 Alt-A..Alt-Z, then the named keys; 0 for none.
namespace key_class {
inline constexpr int kNone = 0;
inline constexpr int kEnter = 37;
inline constexpr int kTab = 38;
inline constexpr int kBackspace = 39;
inline constexpr int kUp = 40;
inline constexpr int kDown = 41;
inline constexpr int kRight = 42;
inline constexpr int kLeft = 43;
inline constexpr int kDel = 44;
inline constexpr int kIns = 45;
inline constexpr int kHome = 46;
inline constexpr int kEnd = 47;
inline constexpr int kPrintable = 48;
inline constexpr int kDigit = 49;
inline constexpr int kSpace = 50;
inline constexpr int kPgUp = 51;
inline constexpr int kPgDn = 52;
inline constexpr int kEsc = 53;
}  // namespace key_class

// The class of a key read as character c (extended: 0, then scan code s).
int KeyClassOf(std::uint8_t c, bool extended, std::uint8_t s);

struct MenuRecord {
  std::array<MenuItem, kMaxMenuItems> Items;
  int Left = 0;
  int Top = 0;
  int Right = 0;
  int Bottom = 0;
  int Count = 0;
  int Current = 1;  // kept from one run of the menu to the next
  int LastClass = key_class::kNone;
  screen::ScreenBuffer Screen{};

  MenuItem& Item(int k) { return Items[static_cast<std::size_t>(k - 1)]; }
  const MenuItem& Item(int k) const { return Items[static_cast<std::size_t>(k - 1)]; }
};

class MenuEngine {
 public:
  MenuEngine(screen::TextConsole& console, const Settings& settings)
      : console_(console), settings_(settings) {}

  // Runs menu until Esc or CloseRequest; the screen still shows the menu afterwards.
  void RunMenu(MenuRecord& menu);
  int ReadKeyClass();
  void MenuStep(MenuRecord& menu);

  void DrawMenuFrame(MenuRecord& menu) const;
  void DrawItem(MenuRecord& menu, int k) const;
  void DrawSelectedItem(MenuRecord& menu, int k) const;
  void DrawMenuItems(MenuRecord& menu);

  // Set by a handler (the save item) to end the running menus.
  bool CloseRequest = false;

 private:
  void ComputeAttributes();
  void HotLetterSearch(MenuRecord& menu);
  void DrawItemLine(MenuRecord& menu, int k, bool selected) const;
  void Show(const MenuRecord& menu);

  screen::TextConsole& console_;
  const Settings& settings_;
  std::uint8_t normal_ = 0x70;
  std::uint8_t hot_ = 0x74;
  std::uint8_t selected_ = 0x70;
  std::uint8_t lastChar_ = 0;
  bool lastExtended_ = false;
};

}  // namespace toblix::config
