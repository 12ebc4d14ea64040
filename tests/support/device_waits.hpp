// Waits for the device tests, which run on real time against pseudo-terminals and sockets:
// each polls against a deadline of a few seconds (stretched by the time factor) and returns
// as soon as its condition holds.
#pragma once

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/rx_ring.hpp"
#include "base/serial_device.hpp"
#include "platform/wait_set.hpp"
#include "support/time_factor.hpp"

namespace toblix::testing {

inline std::chrono::milliseconds DevicePatience() {
  return Scaled(std::chrono::seconds(5));
}

// The same as a system call's or a device's limit.
inline int DevicePatienceMs() {
  return static_cast<int>(DevicePatience().count());
}

inline bool Eventually(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + DevicePatience();
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    poll(nullptr, 0, 1);
  }
  return true;
}

// Everything the ring delivers until count bytes came or the patience ran out, taken as the
// session loop does: it sleeps in a wait set on waker, watching the producer's direct source
// too, and after each wake-up takes whatever is there. It sleeps, as the loop does, until
// something wakes it (or the patience runs out), so a wake-up that never comes is a failure,
// and a test that waits for it to sleep knows that it stays asleep until the bytes come.
// takeAtMost makes a slow loop that leaves bytes behind; directTakes counts the wake-ups at
// which the loop read for itself.
inline std::vector<std::uint8_t> Collect(tnc::RxRing& ring, platform::Waker& waker,
                                         std::size_t count, std::size_t takeAtMost = SIZE_MAX,
                                         std::size_t* directTakes = nullptr) {
  constexpr int kWakerSlot = 0;
  constexpr int kDirectSlot = 1;
  platform::WaitSet set;
  set.Add(waker.Fd(), kWakerSlot);
  std::vector<std::uint8_t> got;
  const auto deadline = std::chrono::steady_clock::now() + DevicePatience();
  while (got.size() < count && std::chrono::steady_clock::now() < deadline) {
    // A loop that left bytes behind goes back to them rather than sleep.
    if (ring.Empty() && waker.BeginWait()) {
      const int direct = platform::WatchDirectSource(set, waker, kDirectSlot, true).fd;
      platform::WaitSet::Events events;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      const int ready = set.Wait(static_cast<int>(std::max<std::int64_t>(left.count(), 0)), events);
      waker.EndWait();
      const bool readable = ready > 0 && events[kDirectSlot] != 0;
      if (direct >= 0 && waker.EndDirect(readable) && readable && directTakes != nullptr)
        ++*directTakes;
    }
    waker.Drain();
    std::uint8_t b = 0;
    for (std::size_t n = 0; n < takeAtMost && got.size() < count && ring.Take(b); ++n)
      got.push_back(b);
  }
  return got;
}

// What a device puts in the ring until it ends with tail (or the patience ran out).
inline std::string ReadUntil(tnc::RxRing& ring, platform::Waker& waker, std::string_view tail) {
  std::string got;
  Eventually([&] {
    for (std::uint8_t b : Collect(ring, waker, 1))
      got += static_cast<char>(b);
    return got.ends_with(tail);
  });
  return got;
}

// The next change of a device's link (lost, back), or kNone when none came in time.
template <typename Device>
tnc::LinkChange NextChange(Device& device) {
  tnc::LinkChange change = tnc::LinkChange::kNone;
  Eventually([&] { return (change = device.TakeLinkChange()) != tnc::LinkChange::kNone; });
  return change;
}

}  // namespace toblix::testing
