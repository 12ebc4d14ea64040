// The real clock: CLOCK_MONOTONIC milliseconds for delays and time-outs (never jumps with the
// wall clock), and the local calendar time from the system's time zone for the clock display.
#pragma once

#include "base/time_source.hpp"

namespace toblix::platform {

class PosixClock : public TimeSource {
 public:
  Millis Now() override;
  CalendarTime LocalTime() override;
};

}  // namespace toblix::platform
