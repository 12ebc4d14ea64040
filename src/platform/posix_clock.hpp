// The real clock: CLOCK_MONOTONIC milliseconds for delays and time-outs (never jumps with the
// wall clock), and the local calendar time from the system's time zone for the clock display.
#pragma once

#include "tnc/clock.hpp"

namespace toblix::platform {

class PosixClock : public tnc::Clock {
 public:
  tnc::Millis Now() override;
  tnc::CalendarTime LocalTime() override;
};

}  // namespace toblix::platform
