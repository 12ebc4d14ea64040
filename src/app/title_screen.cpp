// The title screen's drawing: the banner built from six 11 x 7 letter masks, centred so it
// spans columns 5 to 75, the words line written piece by piece through the console, the version.
#include "app/title_screen.hpp"

#include <array>
#include <string>
#include <string_view>

#include "app/title_version.hpp"
#include "screen/direct_screen.hpp"

namespace toblix::app {

namespace {

constexpr int kBlack = 0;
constexpr int kCyan = 3;
constexpr int kLightRed = 12;
constexpr int kYellow = 14;

constexpr int kLetterWidth = 11;
constexpr int kLetterHeight = 7;
constexpr int kBannerTop = 3;
constexpr std::uint8_t kShadeBlock = 178;

using Letter = std::array<std::string_view, kLetterHeight>;

// '#' marks a shaded cell. Every row is exactly kLetterWidth characters.
constexpr std::array<Letter, 6> kBannerLetters = {{
    {"###########", "###########", "    ###    ", "    ###    ", "    ###    ", "    ###    ",
     "    ###    "},
    {" ######### ", "###     ###", "###     ###", "###     ###", "###     ###", "###     ###",
     " ######### "},
    {"#########  ", "###     ###", "###     ###", "#########  ", "###     ###", "###     ###",
     "#########  "},
    {"###        ", "###        ", "###        ", "###        ", "###        ", "###        ",
     "###########"},
    {"###########", "    ###    ", "    ###    ", "    ###    ", "    ###    ", "    ###    ",
     "###########"},
    {"###     ###", " ###   ### ", "  ### ###  ", "   #####   ", "  ### ###  ", " ###   ### ",
     "###     ###"},
}};

constexpr bool EveryLetterRowIsFullWidth() {
  for (const Letter& letter : kBannerLetters) {
    for (std::string_view row : letter) {
      if (row.size() != kLetterWidth) return false;
    }
  }
  return true;
}
static_assert(EveryLetterRowIsFullWidth());

// One banner row: the six letters' row with a blank column between them, 71 cells in all.
std::string BannerRow(int row) {
  std::string text;
  for (const Letter& letter : kBannerLetters) {
    if (!text.empty()) text += ' ';
    for (char c : letter[static_cast<std::size_t>(row)]) {
      text += c == '#' ? static_cast<char>(kShadeBlock) : ' ';
    }
  }
  return text;
}

struct Piece {
  std::string_view text;
  int colour;
};

// Padded so that the words start at columns 22, 33 and 54.
constexpr std::array<Piece, 6> kWordsLine = {{
    {"                     D", kYellow},
    {"ata ", kCyan},
    {"      C", kYellow},
    {"ommunications ", kCyan},
    {"      P", kYellow},
    {"rogram", kCyan},
}};

void WriteTitle(screen::TextConsole& console) {
  for (int row = 0; row < kLetterHeight; ++row) {
    screen::WriteCentred(console, kBannerTop + row, BannerRow(row), kCyan, kBlack);
  }
  screen::WriteCentred(console, 11, "The", kCyan, kBlack);
  console.MoveCursor(1, 13);
  for (const Piece& piece : kWordsLine) {
    console.SetTextColour(piece.colour);
    console.WriteText(piece.text);
  }
  screen::WriteCentred(console, 20, "(V" + std::string(kTitleVersion) + ")", kLightRed, kBlack);
}

}  // namespace

void ShowTitleScreen(screen::TextConsole& console, const config::Settings& settings) {
  // The start-up colours are whatever the console began with: nothing has set any yet, and the
  // words line must keep that background.
  const std::uint8_t startUpAttribute = console.TextAttribute();
  console.ClearWindow();
  screen::HideCursor(console);
  WriteTitle(console);
  console.DelayMs(kTitleScreenTime);
  console.SetTextAttribute(startUpAttribute);
  console.ClearWindow();
  console.SetTextColour(config::Foreground(settings.TransmitTextColour));
  console.SetTextBackground(config::Background(settings.BackgroundColour));
}

}  // namespace toblix::app
