// How far the tests that run on real time stretch their limits. One factor, taken from
// TOBLIX_TEST_TIME_FACTOR (default 1), scales every such limit, here and in the end-to-end
// harness alike, so a slow or crowded machine is given more time in one place. A limit is
// how long a test waits at most for what it expects; none of them is a pause.
#pragma once

#include <chrono>
#include <cstdlib>

namespace toblix::testing {

inline double TimeFactor() {
  static const double factor = [] {
    const char* text = std::getenv("TOBLIX_TEST_TIME_FACTOR");
    if (text == nullptr) return 1.0;
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    return end != text && value > 0 ? value : 1.0;
  }();
  return factor;
}

// limit stretched by the factor, in whole milliseconds.
template <class Rep, class Period>
std::chrono::milliseconds Scaled(std::chrono::duration<Rep, Period> limit) {
  const auto ms = std::chrono::duration<double, std::milli>(limit).count() * TimeFactor();
  return std::chrono::milliseconds(static_cast<std::chrono::milliseconds::rep>(ms));
}

// The same, for a system call's or a device's limit in milliseconds.
template <class Rep, class Period>
int ScaledMs(std::chrono::duration<Rep, Period> limit) {
  return static_cast<int>(Scaled(limit).count());
}

}  // namespace toblix::testing
