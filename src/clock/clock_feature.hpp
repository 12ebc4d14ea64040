// The clock: Shift-F5 shows the PC's day and time over the row-18 frame line, redrawn on the
// session loop's idle passes, and Ctrl-D sets the TNC's clock from the PC's.
#pragma once

#include <array>
#include <string_view>

#include "base/len_string.hpp"
#include "base/time_source.hpp"
#include "session/session_feature.hpp"

namespace toblix::session {

inline constexpr std::array<std::string_view, 7> kDayNames = {
    "Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

// hh:mm:ss.
LenString<8> ClockText(const CalendarTime& t);
// "DA yymmddhhmmss" and CR. The TNC takes a two-digit year, so a year outside 2000-2099 sends
// its last two digits.
LenString<40> DateTimeCommand(const CalendarTime& t);
inline constexpr std::string_view kTimeQueryCommand = "day\r";

class ClockFeature : public SessionFeature {
 public:
  explicit ClockFeature(SessionContext& context);

  // Reads the clock; redraws it when shown, and sends the two commands when asked to set the
  // TNC's clock (the request is then cleared).
  void ClockTick();
  // Shift-F5: shows the clock from the next idle pass, or takes it off the frame line.
  void ToggleClock();
  // Ctrl-D: sets the TNC's clock from the PC's now.
  void SetTncClock();

  bool ClockShown() const { return clockShown_; }

 private:
  // The shown clock changes as the wall clock's second does, and only then.
  Millis UntilNextSecond() const;

  SessionContext& context_;
  bool clockShown_ = false;
  bool clockSetRequest_ = false;
  FeaturePlug plug_;
};

}  // namespace toblix::session
