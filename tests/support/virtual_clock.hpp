// A clock that moves only when the code under test waits (through the scripted terminal) or a
// test moves it, so no test waits through a delay in real time.
#pragma once

#include "tnc/clock.hpp"

namespace toblix::testing {

class VirtualClock : public tnc::Clock {
 public:
  tnc::Millis Now() override { return now_; }
  tnc::CalendarTime LocalTime() override { return calendar_; }

  void Advance(tnc::Millis ms) { now_ += ms > 0 ? ms : 0; }
  void SetCalendar(const tnc::CalendarTime& t) { calendar_ = t; }

 private:
  tnc::Millis now_ = 0;
  tnc::CalendarTime calendar_;
};

}  // namespace toblix::testing
