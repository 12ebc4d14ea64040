// The simulated line's pacing: bytes a second each way, an even stream, and no catching up on
// time the line stood idle beyond the bucket's 10 ms.
#include "tools/tncsim/pacer.hpp"

#include <gtest/gtest.h>

namespace toblix::tncsim {
namespace {

using std::chrono::milliseconds;

TEST(PacerTest, PassesTheRateAndNoMore) {
  Pacer pace(960);  // 9600 baud
  const Pacer::Time t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(pace.Allowance(t0), 0u);
  // The next byte may go once a byte's time has passed.
  const std::optional<Pacer::Time> next = pace.NextAllowed(t0);
  ASSERT_TRUE(next);
  EXPECT_NEAR(std::chrono::duration<double>(*next - t0).count(), 1.0 / 960, 1e-6);
  EXPECT_EQ(pace.Allowance(t0 + milliseconds(5)), 4u);
  pace.Spend(4);
  EXPECT_EQ(pace.Allowance(t0 + milliseconds(5)), 0u);
  // A pause fills the bucket to 10 ms worth, never more: idle time is not made up for.
  EXPECT_EQ(pace.Allowance(t0 + milliseconds(5050)), 9u);
  pace.Spend(9);
  // Over a steady run the bytes that may go match the time that passed: 9.8 s, 9408 bytes.
  std::size_t passed = 0;
  for (int step = 1; step <= 1400; ++step) {
    const std::size_t now = pace.Allowance(t0 + milliseconds(5050 + 7 * step));
    pace.Spend(now);
    passed += now;
  }
  EXPECT_NEAR(static_cast<double>(passed), 9408.0, 1.0);
}

TEST(PacerTest, ZeroMeansNoPacing) {
  Pacer pace;
  const Pacer::Time t0 = std::chrono::steady_clock::now();
  EXPECT_FALSE(pace.Paced());
  EXPECT_GE(pace.Allowance(t0), std::size_t{1} << 20);
  EXPECT_EQ(pace.NextAllowed(t0), std::nullopt);
}

}  // namespace
}  // namespace toblix::tncsim
