// The simulated TNC's own clock: an offset from the host computer's local time, set by the
// "DA yymmddhhmmss" command. Times are counted as seconds of a calendar without time zones
// (local wall-clock seconds since 1970-01-01 00:00), so no daylight-saving jump moves it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace toblix::tncsim {

using CalendarSeconds = std::int64_t;

// Twelve digits yymmddhhmmss (years 2000 to 2099) as calendar seconds; nothing when the
// text is not twelve digits or names no real date and time.
std::optional<CalendarSeconds> ParseDateTimeDigits(std::string_view digits);

// For example "Monday, 15 January 2024 09:05:30".
std::string FormatDayLine(CalendarSeconds when);

CalendarSeconds CalendarSecondsOf(int year, int month, int day, int hour, int minute, int second);

class TncClock {
 public:
  void Set(CalendarSeconds wanted, CalendarSeconds hostNow) { offset_ = wanted - hostNow; }
  CalendarSeconds Now(CalendarSeconds hostNow) const { return hostNow + offset_; }

 private:
  CalendarSeconds offset_ = 0;
};

}  // namespace toblix::tncsim
