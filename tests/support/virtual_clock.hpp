// A clock that moves only when the code under test waits (through the scripted terminal) or a
// test moves it, so no test waits through a delay in real time. The calendar time moves with
// it from the moment a test sets it.
#pragma once

#include <chrono>

#include "base/time_source.hpp"

namespace toblix::testing {

class VirtualClock : public TimeSource {
 public:
  Millis Now() override { return now_; }
  CalendarTime LocalTime() override;

  void Advance(Millis ms) { now_ += ms > 0 ? ms : 0; }
  // The day of the week follows from the date.
  void SetCalendar(const CalendarTime& t);

 private:
  using Moment = std::chrono::sys_time<std::chrono::milliseconds>;
  Millis now_ = 0;
  Moment calendarAtSet_ = Moment(std::chrono::sys_days(std::chrono::year(2000) / 1 / 1));
  Millis setAt_ = 0;
};

inline void VirtualClock::SetCalendar(const CalendarTime& t) {
  using namespace std::chrono;
  const sys_days date =
      year(t.year) / static_cast<unsigned>(t.month) / static_cast<unsigned>(t.day);
  calendarAtSet_ =
      date + hours(t.hour) + minutes(t.minute) + seconds(t.second) + milliseconds(t.millisecond);
  setAt_ = now_;
}

inline CalendarTime VirtualClock::LocalTime() {
  using namespace std::chrono;
  const Moment moment = calendarAtSet_ + milliseconds(now_ - setAt_);
  const sys_days date = floor<days>(moment);
  const year_month_day ymd(date);
  const hh_mm_ss time(moment - date);
  CalendarTime t;
  t.year = static_cast<int>(ymd.year());
  t.month = static_cast<int>(static_cast<unsigned>(ymd.month()));
  t.day = static_cast<int>(static_cast<unsigned>(ymd.day()));
  t.weekday = static_cast<int>(weekday(date).c_encoding());
  t.hour = static_cast<int>(time.hours().count());
  t.minute = static_cast<int>(time.minutes().count());
  t.second = static_cast<int>(time.seconds().count());
  t.millisecond = static_cast<int>(time.subseconds().count());
  return t;
}

}  // namespace toblix::testing
