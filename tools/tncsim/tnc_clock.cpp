// Calendar arithmetic for the simulated TNC's clock, done by hand (proleptic Gregorian
// calendar, days counted from 1970-01-01) so it is the same on every host and time zone.
#include "tools/tncsim/tnc_clock.hpp"

#include <array>
#include <cstdio>

namespace toblix::tncsim {
namespace {

// Turns twelve typed digits into calendar seconds and calendar seconds back into a printed day
// line. Parsing checks the fields and then goes through DaysFromCivil; formatting splits off the
// day with FloorDiv and goes through CivilFromDays. Both conversions count years from 1 March,
// which puts the leap day last, in eras of 400 years or 146097 days.
constexpr std::int64_t kSecondsPerDay = 86400;

bool IsLeapYear(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysInMonth(int year, int month) {
  static constexpr std::array<int, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // month must be 1 to 12, as it indexes the table.
  return month == 2 && IsLeapYear(year) ? 29 : kDays[static_cast<std::size_t>(month - 1)];
}

// Days since 1970-01-01 of a civil date (the well-known era-based method).
std::int64_t DaysFromCivil(int year, int month, int day) {
  const int y = month <= 2 ? year - 1 : year;
  // Division truncates towards zero, so negative years are shifted first: year -1 gives era -1 and
  // yearOfEra 399.
  const int era = (y >= 0 ? y : y - 399) / 400;
  const int yearOfEra = y - era * 400;
  const int monthFromMarch = month > 2 ? month - 3 : month + 9;
  // The fraction gives the days before each month counted from March: 0, 31, 61 and so on.
  const int dayOfYear = (153 * monthFromMarch + 2) / 5 + day - 1;
  const int dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  // 719468 moves day 0 to 1970-01-01: that date has era 4 and dayOfEra 135080, and 584388 + 135080
  // - 719468 is 0.
  return static_cast<std::int64_t>(era) * 146097 + dayOfEra - 719468;
}

struct CivilDate {
  int year;
  int month;
  int day;
};

CivilDate CivilFromDays(std::int64_t days) {
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const auto dayOfEra = static_cast<int>(days - era * 146097);
  // Takes out the leap days before dividing. The last term keeps the era's final day, 146096, in
  // year 399 instead of 400.
  const int yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const int dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const int monthFromMarch = (5 * dayOfYear + 2) / 153;
  const int day = dayOfYear - (153 * monthFromMarch + 2) / 5 + 1;
  const int month = monthFromMarch < 10 ? monthFromMarch + 3 : monthFromMarch - 9;
  const int year = static_cast<int>(yearOfEra + era * 400) + (month <= 2 ? 1 : 0);
  return {year, month, day};
}

int TwoDigits(std::string_view text, std::size_t at) {
  return (text[at] - '0') * 10 + (text[at + 1] - '0');
}

// Rounds down where plain division rounds towards zero: -1 by 86400 gives -1, not 0.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
}

}  // namespace

CalendarSeconds CalendarSecondsOf(int year, int month, int day, int hour, int minute, int second) {
  return DaysFromCivil(year, month, day) * kSecondsPerDay + hour * 3600 + minute * 60 + second;
}

std::optional<CalendarSeconds> ParseDateTimeDigits(std::string_view digits) {
  if (digits.size() != 12) return std::nullopt;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  const int year = 2000 + TwoDigits(digits, 0);
  const int month = TwoDigits(digits, 2);
  const int day = TwoDigits(digits, 4);
  const int hour = TwoDigits(digits, 6);
  const int minute = TwoDigits(digits, 8);
  const int second = TwoDigits(digits, 10);
  // The month is tested before DaysInMonth uses it; 29 February passes for 2024 but not for 2023.
  if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) return std::nullopt;
  if (hour > 23 || minute > 59 || second > 59) return std::nullopt;
  return CalendarSecondsOf(year, month, day, hour, minute, second);
}

std::string FormatDayLine(CalendarSeconds when) {
  static constexpr std::array<const char*, 7> kDayNames = {
      "Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
  static constexpr std::array<const char*, 12> kMonthNames = {
      "January", "February", "March",     "April",   "May",      "June",
      "July",    "August",   "September", "October", "November", "December"};
  // Rounding down keeps secondOfDay within 0 to 86399 for times before 1970 too.
  const std::int64_t days = FloorDiv(when, kSecondsPerDay);
  const auto secondOfDay = static_cast<int>(when - days * kSecondsPerDay);
  const CivilDate date = CivilFromDays(days);
  // 1970-01-01 was a Thursday.
  const auto weekday = static_cast<std::size_t>(((days % 7) + 11) % 7);
  char text[80];
  std::snprintf(text, sizeof text, "%s, %d %s %d %02d:%02d:%02d", kDayNames[weekday], date.day,
                kMonthNames[static_cast<std::size_t>(date.month - 1)], date.year,
                secondOfDay / 3600, secondOfDay / 60 % 60, secondOfDay % 60);
  return text;
}

}  // namespace toblix::tncsim
