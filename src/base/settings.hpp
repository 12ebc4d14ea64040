// The Settings record: everything the operator can configure. One instance lives for the
// whole run; fields bear the names of their tags in toblix.cfg. Colour bytes are kept as read
// and used only through their low bits (foreground c & 15, background c & 7).
#pragma once

#include <cstdint>

namespace toblix::config {

struct Settings {
  std::int16_t TncType = 1;
  std::int16_t Port = 1;
  std::int16_t Baud = 1200;
  char Parity = 'N';
  std::int16_t Wordsize = 8;
  std::int16_t Stopbit = 1;
  std::uint8_t BackgroundColour = 1;
  std::uint8_t ReceiveTextColour = 7;
  std::uint8_t TransmitTextColour = 14;
  std::uint8_t HighLightTextColour = 15;
  std::uint8_t MenuBackgroundColour = 7;
  std::uint8_t HighLight = 4;
  std::uint8_t MenText = 0;
  std::uint8_t MenuBoxColour = 0;
  std::uint8_t Seperator = 6;
  std::uint8_t NonSelectableColour = 8;
  std::uint8_t SelectedItemBackground = 5;
  std::uint8_t SelectedItemTextColour = 14;
  std::uint8_t IndicatorTextColour = 11;
  std::uint8_t PromptBoxColour = 14;
  std::uint8_t PromptTextColour = 12;
  std::uint8_t PromptHighLightColour = 15;
  std::uint8_t ErrorBoxColour = 12;
  std::uint8_t ErrorTextColour = 14;
  std::uint8_t LineFeed = 0;
  std::uint8_t PaperSize = 0;
  std::uint8_t LinesPerPage = 0;

  bool operator==(const Settings&) const = default;
};

// Sets fields 7 to 27 to the defaults of the display kind.
void SetDefaultColours(Settings& settings, bool colourDisplay);
Settings DefaultSettings(bool colourDisplay);

// A multimode TNC (Kam or PK232); every other type behaves as a packet-only TNC.
constexpr bool IsMultimode(const Settings& s) {
  return s.TncType == 3 || s.TncType == 4;
}

constexpr int Foreground(std::uint8_t colour) {
  return colour & 15;
}
constexpr int Background(std::uint8_t colour) {
  return colour & 7;
}

}  // namespace toblix::config
