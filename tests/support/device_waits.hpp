// Waits for the device tests, which run on real time against pseudo-terminals and sockets:
// each polls against a deadline of a few seconds and returns as soon as its condition holds.
#pragma once

#include <poll.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

#include "tnc/rx_ring.hpp"

namespace toblix::testing {

inline constexpr auto kDevicePatience = std::chrono::seconds(5);

inline bool Eventually(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + kDevicePatience;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    poll(nullptr, 0, 1);
  }
  return true;
}

// Everything the ring delivers until count bytes came or the patience ran out, taken as the
// session loop does: after each wake-up (of waker, a platform::Waker), whatever is there.
template <typename Waker>
std::vector<std::uint8_t> Collect(tnc::RxRing& ring, Waker& waker, std::size_t count) {
  std::vector<std::uint8_t> got;
  const auto deadline = std::chrono::steady_clock::now() + kDevicePatience;
  while (got.size() < count && std::chrono::steady_clock::now() < deadline) {
    if (waker.BeginWait()) {
      pollfd wake{waker.Fd(), POLLIN, 0};
      poll(&wake, 1, 50);
      waker.EndWait();
    }
    waker.Drain();
    std::uint8_t b = 0;
    while (got.size() < count && ring.Take(b))
      got.push_back(b);
  }
  return got;
}

}  // namespace toblix::testing
