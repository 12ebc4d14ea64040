/*
 * Fills a Settings record with defaults: one function overwrites the display fields in place, the
 * other applies it to a fresh record.
 */
#include "base/settings.hpp"

namespace toblix::config {

void SetDefaultColours(Settings& s, bool colourDisplay) {
  if (colourDisplay) {
    // Equal to the member initialisers in Settings, so DefaultSettings(true) compares equal to a
    // plain Settings{}.
    s.BackgroundColour = 1;
    s.ReceiveTextColour = 7;
    s.TransmitTextColour = 14;
    s.HighLightTextColour = 15;
    s.MenuBackgroundColour = 7;
    s.HighLight = 4;
    s.MenText = 0;
    s.MenuBoxColour = 0;
    s.Seperator = 6;
    s.NonSelectableColour = 8;
    s.SelectedItemBackground = 5;
    s.SelectedItemTextColour = 14;
    s.IndicatorTextColour = 11;
    s.PromptBoxColour = 14;
    s.PromptTextColour = 12;
    s.PromptHighLightColour = 15;
    s.ErrorBoxColour = 12;
    s.ErrorTextColour = 14;
  } else {
    s.BackgroundColour = 0;
    s.ReceiveTextColour = 7;
    s.TransmitTextColour = 15;
    s.HighLightTextColour = 15;
    s.MenuBackgroundColour = 0;
    s.HighLight = 15;
    s.MenText = 7;
    s.MenuBoxColour = 7;
    s.Seperator = 7;
    s.NonSelectableColour = 7;
    // The only background here that is not 0, so the selected item stands out as 15 on 7.
    s.SelectedItemBackground = 7;
    s.SelectedItemTextColour = 15;
    s.IndicatorTextColour = 15;
    s.PromptBoxColour = 15;
    s.PromptTextColour = 15;
    s.PromptHighLightColour = 15;
    s.ErrorBoxColour = 15;
    s.ErrorTextColour = 15;
  }
  // Zeroed for either display, even when the caller passes a record already in use.
  s.LineFeed = 0;
  s.PaperSize = 0;
  s.LinesPerPage = 0;
}

Settings DefaultSettings(bool colourDisplay) {
  // TncType to Stopbit keep their member initialisers, such as Baud 1200.
  Settings s;
  SetDefaultColours(s, colourDisplay);
  return s;
}

}  // namespace toblix::config
