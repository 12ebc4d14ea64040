// WaitSet over pipes. Every sleep here has a descriptor that is always ready (a pipe with a
// byte in it), so no case waits: what is checked is which slots a wake-up reports.
#include "platform/wait_set.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>

namespace toblix::platform {
namespace {

constexpr int kAlways = 0;
constexpr int kWatched = 4;

class Pipe {
 public:
  explicit Pipe(bool filled) {
    EXPECT_EQ(pipe2(fds_.data(), O_CLOEXEC | O_NONBLOCK), 0);
    if (filled) {
      EXPECT_EQ(write(fds_[1], "x", 1), 1);
    }
  }
  void Put() const { EXPECT_EQ(write(fds_[1], "x", 1), 1); }
  ~Pipe() {
    for (int fd : fds_)
      if (fd >= 0) close(fd);
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  int Read() const { return fds_[0]; }

 private:
  std::array<int, 2> fds_{-1, -1};
};

// Which of the two slots a sleep reported.
std::array<bool, 2> Reported(WaitSet& set, int timeoutMs = -1) {
  WaitSet::Events events;
  EXPECT_GT(set.Wait(timeoutMs, events), 0);
  return {events[kAlways] != 0, events[kWatched] != 0};
}

using Slots = std::array<bool, 2>;

TEST(WaitSetTest, TheWatchedDescriptorIsReportedWhenBytesComeAndNotAfterItsWatchEnds) {
  Pipe always(true);
  Pipe watched(true);  // stays readable throughout: nothing here reads it
  WaitSet set;
  ASSERT_TRUE(set.Valid());
  ASSERT_TRUE(set.Add(always.Read(), kAlways));

  EXPECT_EQ(set.Watch(watched.Read(), kWatched), WaitSet::Watched::kAfresh);
  EXPECT_EQ(Reported(set), (Slots{true, true})) << "readable when watched afresh";
  EXPECT_EQ(set.Watch(watched.Read(), kWatched), WaitSet::Watched::kAsBefore);
  EXPECT_EQ(Reported(set), (Slots{true, false})) << "reported again with nothing new";
  watched.Put();
  EXPECT_EQ(set.Watch(watched.Read(), kWatched), WaitSet::Watched::kAsBefore);
  EXPECT_EQ(Reported(set), (Slots{true, true})) << "more came";
  EXPECT_EQ(set.Watch(-1, kWatched), WaitSet::Watched::kNot);
  watched.Put();
  EXPECT_EQ(Reported(set), (Slots{true, false})) << "reported after its watch ended";
  EXPECT_EQ(set.Watch(watched.Read(), kWatched), WaitSet::Watched::kAfresh);
  EXPECT_EQ(Reported(set), (Slots{true, true}));
}

// As with a device that went and came back under the same descriptor number: its source gives
// the number a new generation.
TEST(WaitSetTest, ANumberOfANewGenerationIsWatchedAfresh) {
  Pipe always(true);
  Pipe first(false);
  Pipe second(true);
  WaitSet set;
  ASSERT_TRUE(set.Add(always.Read(), kAlways));
  set.Watch(first.Read(), kWatched);
  EXPECT_EQ(Reported(set), (Slots{true, false}));  // nothing in it yet
  ASSERT_EQ(dup2(second.Read(), first.Read()), first.Read());
  set.Watch(-1, kWatched);  // the loop sees the device gone before it comes back
  EXPECT_EQ(set.Watch(first.Read(), kWatched), WaitSet::Watched::kAfresh);
  EXPECT_EQ(Reported(set), (Slots{true, true}));
  ASSERT_EQ(dup2(always.Read(), first.Read()), first.Read());  // and again, after a report
  EXPECT_EQ(set.Watch(first.Read(), kWatched, 1), WaitSet::Watched::kAfresh);
  EXPECT_EQ(Reported(set), (Slots{true, true}));

  // And while the loop was elsewhere, its watch neither reported nor ended.
  Pipe third(false);
  Pipe fourth(true);
  set.Watch(third.Read(), kWatched);
  EXPECT_EQ(Reported(set), (Slots{true, false}));
  set.Watch(third.Read(), kWatched);
  ASSERT_EQ(dup2(fourth.Read(), third.Read()), third.Read());
  EXPECT_EQ(set.Watch(third.Read(), kWatched, 2), WaitSet::Watched::kAfresh);
  EXPECT_EQ(Reported(set), (Slots{true, true}));
}

TEST(WaitSetTest, ALookThatMustNotSleepAsksEveryDescriptorAndAnEmptySetTimesOutAtOnce) {
  Pipe always(true);
  Pipe watched(true);
  Pipe idle(false);
  WaitSet set;
  ASSERT_TRUE(set.Add(always.Read(), kAlways));
  ASSERT_TRUE(set.Add(idle.Read(), 1));
  set.Watch(watched.Read(), kWatched);
  WaitSet::Events events;
  EXPECT_EQ(set.Wait(0, events), 2);
  EXPECT_NE(events[kAlways], 0u);
  EXPECT_EQ(events[1], 0u);
  EXPECT_NE(events[kWatched], 0u);

  WaitSet empty;
  EXPECT_EQ(empty.Wait(0, events), 0);
  EXPECT_FALSE(empty.Add(-1, 0));
  EXPECT_FALSE(empty.Add(always.Read(), WaitSet::kSlots));
}

}  // namespace
}  // namespace toblix::platform
