// The Settings defaults of each display kind, field by field from the defaults table, and what
// SetDefaultColours leaves alone.
#include "base/settings.hpp"

#include <gtest/gtest.h>

#include <cstdint>

namespace toblix::config {
namespace {

// The pointer to member lets one loop write and read any of the fields by way of s.*row.field,
// while name identifies the row in a failure message.
struct DefaultRow {
  const char* name;
  std::uint8_t Settings::*field;
  std::uint8_t colour;
  std::uint8_t monochrome;
};

// Its 21 rows are fields 7 to 27, following the six serial ones. The last three are not colours
// but are set by the same function, to 0 for both displays. A field without a row here is not
// checked by the loops.
constexpr DefaultRow kDefaults[] = {
    {"BackgroundColour", &Settings::BackgroundColour, 1, 0},
    {"ReceiveTextColour", &Settings::ReceiveTextColour, 7, 7},
    {"TransmitTextColour", &Settings::TransmitTextColour, 14, 15},
    {"HighLightTextColour", &Settings::HighLightTextColour, 15, 15},
    {"MenuBackgroundColour", &Settings::MenuBackgroundColour, 7, 0},
    {"HighLight", &Settings::HighLight, 4, 15},
    {"MenText", &Settings::MenText, 0, 7},
    {"MenuBoxColour", &Settings::MenuBoxColour, 0, 7},
    {"Seperator", &Settings::Seperator, 6, 7},
    {"NonSelectableColour", &Settings::NonSelectableColour, 8, 7},
    {"SelectedItemBackground", &Settings::SelectedItemBackground, 5, 7},
    {"SelectedItemTextColour", &Settings::SelectedItemTextColour, 14, 15},
    {"IndicatorTextColour", &Settings::IndicatorTextColour, 11, 15},
    {"PromptBoxColour", &Settings::PromptBoxColour, 14, 15},
    {"PromptTextColour", &Settings::PromptTextColour, 12, 15},
    {"PromptHighLightColour", &Settings::PromptHighLightColour, 15, 15},
    {"ErrorBoxColour", &Settings::ErrorBoxColour, 12, 15},
    {"ErrorTextColour", &Settings::ErrorTextColour, 14, 15},
    {"LineFeed", &Settings::LineFeed, 0, 0},
    {"PaperSize", &Settings::PaperSize, 0, 0},
    {"LinesPerPage", &Settings::LinesPerPage, 0, 0},
};

TEST(SetDefaultColours, SetsFields7To27FromTheTableAndKeepsTheSerialFields) {
  for (bool colour : {true, false}) {
    Settings s;
    // These six values all differ from the defaults, so a function that reset them would be
    // noticed.
    s.TncType = 3;
    s.Port = 2;
    s.Baud = 110;
    s.Parity = 'E';
    s.Wordsize = 7;
    s.Stopbit = 2;
    // A new record already holds the colour defaults, so a field that was never set could pass
    // unseen. 99 is in neither column and shows it up.
    for (const DefaultRow& row : kDefaults)
      s.*row.field = 99;
    SetDefaultColours(s, colour);
    for (const DefaultRow& row : kDefaults) {
      EXPECT_EQ(s.*row.field, colour ? row.colour : row.monochrome)
          << row.name << (colour ? " (colour)" : " (monochrome)");
    }
    EXPECT_EQ(s.TncType, 3);
    EXPECT_EQ(s.Port, 2);
    EXPECT_EQ(s.Baud, 110);
    EXPECT_EQ(s.Parity, 'E');
    EXPECT_EQ(s.Wordsize, 7);
    EXPECT_EQ(s.Stopbit, 2);
  }
}

// A record that has not been loaded yet already holds the colour display's defaults.
TEST(DefaultSettings, ANewRecordHoldsTheColourDefaults) {
  EXPECT_EQ(Settings{}, DefaultSettings(true));
  // The kind of display changes only the table's fields; the serial defaults checked here belong
  // to the monochrome record too.
  const Settings mono = DefaultSettings(false);
  EXPECT_EQ(mono.TncType, 1);
  EXPECT_EQ(mono.Port, 1);
  EXPECT_EQ(mono.Baud, 1200);
  EXPECT_EQ(mono.Parity, 'N');
  EXPECT_EQ(mono.Wordsize, 8);
  EXPECT_EQ(mono.Stopbit, 1);
}

}  // namespace
}  // namespace toblix::config
