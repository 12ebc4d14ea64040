// The clock on the frame line and the TNC clock set, through a running session with the clock
// feature made at its start; the virtual clock carries the calendar time along.
#include "clock/clock_feature.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "session/run_session.hpp"
#include "session/session.hpp"
#include "session/session_screen.hpp"
#include "support/fake_keyboard_editor.hpp"
#include "support/session_fixture.hpp"

namespace toblix::session {
namespace {

namespace keys = testing::keys;
constexpr screen::PcKey kShiftF5 = keys::Ext(pc::kShiftF5);
constexpr screen::PcKey kCtrlD{pc::kCtrlD, 32};

CalendarTime At(int year, int month, int day, int hour, int minute, int second,
                int millisecond = 0) {
  CalendarTime t;
  t.year = year;
  t.month = month;
  t.day = day;
  t.hour = hour;
  t.minute = minute;
  t.second = second;
  t.millisecond = millisecond;
  return t;
}

TEST(ClockTextTest, TwoDigitFieldsAndTheYearOutsideTheCentury) {
  const struct {
    CalendarTime time;
    const char* clock;
    const char* command;
  } cases[] = {
      {At(2024, 1, 15, 9, 5, 30), "09:05:30", "DA 240115090530\r"},
      {At(2007, 3, 4, 1, 2, 3), "01:02:03", "DA 070304010203\r"},
      {At(2099, 12, 31, 23, 59, 59), "23:59:59", "DA 991231235959\r"},
      {At(1999, 12, 31, 0, 0, 0), "00:00:00", "DA 991231000000\r"},
      {At(2100, 1, 1, 0, 0, 0), "00:00:00", "DA 000101000000\r"},
      {At(2123, 6, 10, 12, 0, 0), "12:00:00", "DA 230610120000\r"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ClockText(c.time).view(), c.clock);
    EXPECT_EQ(DateTimeCommand(c.time).view(), c.command);
  }
}

class ClockFeatureTest : public testing::SessionTest {
 protected:
  void SetUp() override {
    clock.SetCalendar(At(2024, 1, 17, 9, 5, 30, 300));     // a Wednesday
    console.SetTextBackground(settings.BackgroundColour);  // as the session screen is drawn
    DrawTransmitFrame(console, settings, true);
  }
  const FeatureFactories features{
      [](SessionContext& context) { return std::make_unique<ClockFeature>(context); }};
  std::string Frame() const { return Row(18); }
  std::vector<std::uint8_t> FrameAttributes() const {
    std::vector<std::uint8_t> out;
    for (int x = 1; x <= 80; ++x)
      out.push_back(AttrAt(x, 18));
    return out;
  }
};

// Shown, the clock is redrawn as each wall-clock second begins and the loop sleeps in between;
// shown again and taken off, the frame line is as it was.
TEST_F(ClockFeatureTest, ShownClockAdvancesOnWholeSecondsAndLeavesTheFrameAsItWas) {
  const std::string frame = Frame();
  const std::vector<std::uint8_t> frameAttributes = FrameAttributes();
  terminal.Type(kShiftF5, 10);
  terminal.Type(kShiftF5, 3500);
  terminal.Type(keys::kEsc, 3600);
  std::vector<std::string> shown;
  std::vector<int> sleptAtMillisecond;
  std::uint8_t clockAttribute = 0;
  screen::Window whileShownWindow;
  terminal.OnWait([&] {
    const std::string text = Row(18, 56, 78);
    if (text.starts_with("[ ") && (shown.empty() || shown.back() != text)) {
      shown.push_back(text);
      clockAttribute = AttrAt(56, 18);
      sleptAtMillisecond.push_back(clock.LocalTime().millisecond);
      whileShownWindow = console.CurrentWindow();
    }
  });
  RunSession(services, features);

  EXPECT_EQ(shown,
            (std::vector<std::string>{"[ Wednesday  09:05:30 ]", "[ Wednesday  09:05:31 ]",
                                      "[ Wednesday  09:05:32 ]", "[ Wednesday  09:05:33 ]"}));
  // From the first redraw on, every sleep starts at the top of a second: one wake a second.
  EXPECT_EQ(sleptAtMillisecond, (std::vector<int>{310, 0, 0, 0}));
  EXPECT_EQ(clockAttribute, settings.PromptHighLightColour + 16 * (settings.BackgroundColour & 7));
  EXPECT_EQ(whileShownWindow, (screen::Window{1, 19, 80, 22}));  // the keyboard's window again
  EXPECT_EQ(Frame(), frame);
  EXPECT_EQ(FrameAttributes(), frameAttributes);
  EXPECT_LE(terminal.waits, 8);
}

// Ctrl-D with the clock off: the two commands go out and are echoed on two rows of the
// transmit window, typing goes on below them, and no clock is drawn.
TEST_F(ClockFeatureTest, CtrlDSetsTheTncClockAndEchoesBothCommands) {
  const std::string frame = Frame();
  terminal.Type(kCtrlD, 10);
  terminal.Type(keys::Char('x'), 20);
  terminal.Type(keys::kEsc, 30);
  std::vector<std::string> rows;
  terminal.OnWait([&] { rows = {Row(19, 1, 16), Row(20, 1, 4), Row(21, 1, 2)}; });
  RunSession(services, features);
  EXPECT_EQ(device.sent, "\rDA 240117090530\rday\r");
  EXPECT_EQ(rows, (std::vector<std::string>{"DA 240117090530 ", "day ", "x "}));
  EXPECT_EQ(Frame(), frame);
}

// In type-ahead mode the frame comes back as the type-ahead frame, and the clock's redraw
// gives the keyboard back to the type-ahead window (here the stand-in of an editor that has
// taken the keyboard).
TEST_F(ClockFeatureTest, TypeAheadFrameComesBackAndKeepsTheKeyboard) {
  Session session(services, features);
  testing::FakeKeyboardEditor typeAhead{console, settings, session.State()};
  typeAhead.has = true;
  FeaturePlug plug{session.Features()};
  plug.TakesKeyboard(typeAhead);
  typeAhead.DrawFrame(true);
  const std::string frame = Frame();
  terminal.Type(kShiftF5, 10);
  terminal.Type(kShiftF5, 1500);
  terminal.Type(keys::kEsc, 1600);
  int colour = -1;
  bool drawn = false;
  terminal.OnWait([&] {
    if (!drawn && Row(18, 56, 57) == "[ ") {
      drawn = true;
      colour = console.TextAttribute() & 0x0F;
    }
  });
  session.Run();
  EXPECT_TRUE(drawn);
  ASSERT_NE(settings.HighLightTextColour, settings.TransmitTextColour);
  EXPECT_EQ(colour, settings.HighLightTextColour);
  EXPECT_EQ(Frame(), frame);
}

}  // namespace
}  // namespace toblix::session
