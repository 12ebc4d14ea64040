/*
 * Draws the time on the screen and sends it to the TNC, both through ClockTick, which reads the
 * clock once and acts on two flags. ToggleClock flips the display flag, and the idle callback then
 * redraws at each change of second while it is set. SetTncClock raises a one-time request and
 * calls ClockTick directly, so it works with the clock hidden too. Drawing uses the full screen,
 * so the keyboard window must be selected again afterwards.
 */
#include "clock/clock_feature.hpp"

#include <string>

#include "base/pc_keys.hpp"
#include "screen/direct_screen.hpp"
#include "screen/session_windows.hpp"
#include "session/session_screen.hpp"

namespace toblix::session {
namespace {

constexpr int kClockColumn = 56;
constexpr int kFrameRow = 18;
constexpr int kCenturyStart = 2000;
constexpr int kCentury = 100;
constexpr Millis kMillisPerSecond = 1000;
namespace keys = screen::keys;

// A number with one "0" in front when it has a single digit.
void AppendTwoDigits(std::string& out, int n) {
  if (n >= 0 && n < 10) out += '0';
  out += std::to_string(n);
}

}  // namespace

LenString<8> ClockText(const CalendarTime& t) {
  std::string text;
  AppendTwoDigits(text, t.hour);
  text += ':';
  AppendTwoDigits(text, t.minute);
  text += ':';
  AppendTwoDigits(text, t.second);
  return LenString<8>(text);
}

LenString<40> DateTimeCommand(const CalendarTime& t) {
  int year = t.year - kCenturyStart;
  // The second remainder keeps the result from 0 to 99 even for a negative year: 1999 gives 99 and
  // 2105 gives 5, sent as "05".
  if (year < 0 || year >= kCentury) year = ((t.year % kCentury) + kCentury) % kCentury;
  std::string command = "DA ";
  for (int field : {year, t.month, t.day, t.hour, t.minute, t.second})
    AppendTwoDigits(command, field);
  command += '\r';
  return LenString<40>(command);
}

ClockFeature::ClockFeature(SessionContext& context) : context_(context), plug_(context.registry) {
  plug_.OnKey(keys::kCtrlD, [this] { SetTncClock(); });
  plug_.OnKey(keys::kShiftF5, [this] { ToggleClock(); });
  plug_.OnIdle([this] { return clockShown_; }, [this] { ClockTick(); },
               [this] { return UntilNextSecond(); });
}

Millis ClockFeature::UntilNextSecond() const {
  // At 250 ms into a second the wait is 750 ms; at exactly 0 it is a full 1000, so the loop is not
  // woken at once again.
  return kMillisPerSecond - context_.services.console.GetClock().LocalTime().millisecond;
}

void ClockFeature::SetTncClock() {
  clockSetRequest_ = true;
  ClockTick();
}

void ClockFeature::ClockTick() {
  screen::TextConsole& console = context_.services.console;
  const config::Settings& settings = context_.services.settings;
  const CalendarTime now = console.GetClock().LocalTime();
  const LenString<40> command = DateTimeCommand(now);

  if (clockShown_) {
    screen::HideCursor(console);
    screen::SelectFullScreen(console);
    console.MoveCursor(kClockColumn, kFrameRow);
    console.SetTextColour(settings.PromptHighLightColour);
    console.SetTextBackground(settings.BackgroundColour);
    console.WriteText("[ ");
    console.WriteText(kDayNames[static_cast<std::size_t>(now.weekday % 7)]);
    console.WriteText("  ");
    console.WriteText(ClockText(now).view());
    console.WriteText(" ]");
    context_.screen.SelectKeyboardWindow();
  }

  if (clockSetRequest_) {
    tnc::SerialPort& port = context_.services.port;
    // The time is set before it is asked for, so the TNC's answer shows the new setting.
    for (std::string_view text : {command.view(), kTimeQueryCommand}) {
      port.SendString(text);
      console.WriteText(text);
      console.NewLine();
    }
    // The echo moved the cursor, so the keyboard window is told where it now stands.
    context_.screen.Keyboard().KeepCursor({console.CursorX(), console.CursorY()});
  }
  clockSetRequest_ = false;
}

void ClockFeature::ToggleClock() {
  clockShown_ = !clockShown_;
  if (clockShown_) return;  // the next idle pass draws it
  screen::TextConsole& console = context_.services.console;
  screen::HideCursor(console);
  screen::SelectFullScreen(console);
  // Redrawing the frame line is what wipes the clock off it.
  context_.screen.Keyboard().DrawFrame(true);
  context_.screen.SelectKeyboardWindow();
}

}  // namespace toblix::session
