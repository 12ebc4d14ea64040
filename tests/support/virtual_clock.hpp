// A clock that moves only when the code under test waits (through the scripted terminal) or a
// test moves it, so no test waits through a delay in real time.
#pragma once

#include "screen/clock.hpp"

namespace toblix::testing {

class VirtualClock : public screen::Clock {
 public:
  screen::Millis Now() override { return now_; }
  screen::CalendarTime LocalTime() override { return calendar_; }

  void Advance(screen::Millis ms) { now_ += ms > 0 ? ms : 0; }
  void SetCalendar(const screen::CalendarTime& t) { calendar_ = t; }

 private:
  screen::Millis now_ = 0;
  screen::CalendarTime calendar_;
};

}  // namespace toblix::testing
