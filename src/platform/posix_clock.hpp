// The real clock: CLOCK_MONOTONIC milliseconds for delays and time-outs (never jumps with the
// wall clock), and the local calendar time from the system's time zone for the clock display.
#pragma once

#include "screen/clock.hpp"

namespace toblix::platform {

class PosixClock : public screen::Clock {
 public:
  screen::Millis Now() override;
  screen::CalendarTime LocalTime() override;
};

}  // namespace toblix::platform
