// The Waker's protocol on one thread, playing both sides in turn: the producer signals only a
// loop that sleeps, a loop about to sleep finds work published meanwhile, and work the loop has
// been told of once does not keep it from sleeping again.
#include "platform/waker.hpp"

#include <poll.h>

#include <gtest/gtest.h>

namespace toblix::platform {
namespace {

bool Signalled(const Waker& waker) {
  pollfd fd{waker.Fd(), POLLIN, 0};
  return poll(&fd, 1, 0) == 1;
}

TEST(WakerTest, TheProducerSignalsOnlyASleepingLoop) {
  Waker waker;
  waker.Notify();
  EXPECT_FALSE(Signalled(waker));  // the loop is busy and will look by itself
  ASSERT_TRUE(waker.BeginWait());
  waker.Notify();
  EXPECT_TRUE(Signalled(waker));
  waker.EndWait();
  waker.Drain();
  EXPECT_FALSE(Signalled(waker));
}

TEST(WakerTest, PendingWorkStopsTheSleepOnceUntilMoreIsPublished) {
  Waker waker;
  bool pending = false;
  waker.SetPendingProbe([&pending] { return pending; });

  pending = true;
  waker.Notify();                   // published while the loop was busy: no signal
  EXPECT_FALSE(waker.BeginWait());  // so the loop must not sleep on it
  // The loop was told and left the work queued (a prompt waiting for its key): it may sleep.
  ASSERT_TRUE(waker.BeginWait());
  waker.EndWait();

  waker.Notify();  // more work, again while the loop was busy
  EXPECT_FALSE(waker.BeginWait());

  waker.Notify();
  pending = false;  // published and already taken before the loop looked
  ASSERT_TRUE(waker.BeginWait());
  waker.EndWait();
}

TEST(WakerTest, AWakeUpTakenTellsTheLoopOfEverythingPublishedSoFar) {
  Waker waker;
  bool pending = false;
  waker.SetPendingProbe([&pending] { return pending; });
  ASSERT_TRUE(waker.BeginWait());
  pending = true;
  waker.Notify();
  waker.EndWait();
  waker.Drain();
  EXPECT_TRUE(waker.BeginWait());
  waker.EndWait();
}

}  // namespace
}  // namespace toblix::platform
