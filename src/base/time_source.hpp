// The one source of time (the program's clock). Monotonic milliseconds for delays and time-outs
// (the waiting itself is done by the Terminal, which also watches the keyboard), and the local
// calendar time for the clock display. Tests use a virtual clock that only moves when told.
#pragma once

#include <cstdint>

namespace toblix {

using Millis = std::int64_t;

struct CalendarTime {
  int year = 2000;
  int month = 1;    // 1-12
  int day = 1;      // 1-31
  int weekday = 0;  // 0 = Sunday
  int hour = 0;
  int minute = 0;
  int second = 0;
  int millisecond = 0;  // into the second, so a display can wake as the next one begins
};

class TimeSource {
 public:
  virtual ~TimeSource() = default;
  virtual Millis Now() = 0;
  virtual CalendarTime LocalTime() = 0;
};

}  // namespace toblix
