// PosixClock over clock_gettime and localtime_r.
#include "platform/posix_clock.hpp"

#include <algorithm>
#include <ctime>

#include "base/line_path.hpp"

namespace toblix::platform {
namespace {

constexpr long kNanosPerMilli = 1'000'000;
constexpr Millis kMillisPerSecond = 1000;

}  // namespace

TOBLIX_LINE_PATH Millis PosixClock::Now() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // The division drops the part below a millisecond: 5 s and 1,999,999 ns give 5001.
  return static_cast<Millis>(ts.tv_sec) * kMillisPerSecond + ts.tv_nsec / kNanosPerMilli;
}

CalendarTime PosixClock::LocalTime() {
  timespec wall{};
  // One reading supplies both the calendar fields and the milliseconds, so the two cannot straddle
  // a second boundary.
  clock_gettime(CLOCK_REALTIME, &wall);
  const time_t now = wall.tv_sec;
  tm local{};
  localtime_r(&now, &local);
  CalendarTime t;
  // tm counts years from 1900 and months from 0, so 125 and 0 become 2025 and 1; the weekday stays
  // 0 for Sunday.
  t.year = local.tm_year + 1900;
  t.month = local.tm_mon + 1;
  t.day = local.tm_mday;
  t.weekday = local.tm_wday;
  t.hour = local.tm_hour;
  t.minute = local.tm_min;
  t.second = std::min(local.tm_sec, 59);  // a leap second shows as :59
  t.millisecond = static_cast<int>(wall.tv_nsec / kNanosPerMilli);
  return t;
}

}  // namespace toblix::platform
