/*
 * Runs DiskFaultBox over a table of fault codes on a scripted terminal and a fake clock, reading
 * the box off the screen image while it is up. Code 101 leaves by itself and returns true, while
 * the listed codes that wait for a key return false. In each case the screen must end as it began,
 * and codes outside the table must draw nothing and wait for nothing.
 */
#include "transfer/disk_fault_box.hpp"

#include <gtest/gtest.h>

#include "screen/session_windows.hpp"
#include "transfer_fixture.hpp"

namespace toblix::transfer {
namespace {

namespace keys = testing::keys;

class DiskFaultBoxTest : public TransferTest {};

TEST_F(DiskFaultBoxTest, EachCodeShowsItsBox) {
  struct Case {
    int code;
    int x1, x2;
    const char* line1;
    const char* line2;
    bool waitsForKey;
  };
  const Case cases[] = {
      {101, 23, 58, "  Disk Write ERROR! or Disk FULL", "       Receive Discontinued", false},
      {150, 13, 67, "               Disk is Write-Protected",
       "  -=<Correct Fault and Press any Key to continue>=-", true},
      {152, 13, 67, "                Disk Drive not Ready",
       "  -=<Correct Fault and Press any Key to continue>=-", true},
      {162, 4, 77, "                  Disk Not Formatted or Drive Failure",
       " -=<Use Formatted Disk or Check Drive and Press any Key to continue>=-", true},
  };
  screen::SelectReceiveWindow(console, settings);
  const auto before = testing::ScreenLines(console.Image());
  for (const Case& c : cases) {
    std::string line1, line2;
    terminal.OnWait([&] {
      // The box is gone once the call returns, so its text is caught during the wait. For code
      // 101, x1 is 23, which makes this read start at column 24 of screen row 11.
      line1 = BoxRow(c.x1, 10, 1, static_cast<int>(std::string_view(c.line1).size()));
      line2 = BoxRow(c.x1, 10, 2, static_cast<int>(std::string_view(c.line2).size()));
    });
    const Millis start = clock.Now();
    // An extended key, pressed a moment later, dismisses the box whole.
    if (c.waitsForKey) terminal.Type(keys::Ext(pc::kF1), start + 5);
    EXPECT_EQ(DiskFaultBox(console, windows, settings, c.code), c.code == 101) << c.code;
    EXPECT_EQ(line1, c.line1) << c.code;
    EXPECT_EQ(line2, c.line2) << c.code;
    EXPECT_EQ(clock.Now() - start, c.waitsForKey ? 5 : 2000) << c.code;
    EXPECT_EQ(terminal.KeysLeft(), 0u) << c.code;
    // Had only the leading zero of the extended key been read, its scan code would still be
    // waiting here.
    EXPECT_FALSE(console.KeyWaiting()) << c.code;
    EXPECT_EQ(testing::ScreenLines(console.Image()), before) << c.code;
  }
}

TEST_F(DiskFaultBoxTest, OtherCodesShowNothing) {
  for (int code : {0, 2, 3, 5, 100, 159}) {
    EXPECT_FALSE(DiskFaultBox(console, windows, settings, code));
    EXPECT_TRUE(windows.Empty());
    EXPECT_EQ(terminal.waits, 0);
  }
}

}  // namespace
}  // namespace toblix::transfer
