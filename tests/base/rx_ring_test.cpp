// The received-byte ring: its capacity of 8190, the wrap from slot 8190 to 0, the empty case,
// the room signal a stalled producer waits for, and order under a concurrent producer.
#include "base/rx_ring.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <thread>

namespace toblix::tnc {
namespace {

std::uint8_t ByteOf(int i) {
  return static_cast<std::uint8_t>(i * 7 + 3);
}

// The ring is large; keep it off the stack.
struct RingTest : ::testing::Test {
  std::unique_ptr<RxRing> owned = std::make_unique<RxRing>();
  RxRing& ring = *owned;

  void PutRun(int from, int count) {
    for (int i = from; i < from + count; ++i)
      ASSERT_TRUE(ring.Put(ByteOf(i))) << i;
  }
  void TakeRun(int from, int count) {
    for (int i = from; i < from + count; ++i) {
      std::uint8_t b = 0;
      ASSERT_TRUE(ring.Take(b)) << i;
      ASSERT_EQ(b, ByteOf(i)) << i;
    }
  }
};

TEST_F(RingTest, HoldsAtMost8190AndStoresAgainAfterOneTake) {
  PutRun(0, RxRing::kCapacity);
  EXPECT_TRUE(ring.Full());
  EXPECT_EQ(ring.Count(), 8190);
  EXPECT_FALSE(ring.Put(0xEE));  // lost
  TakeRun(0, 1);
  EXPECT_TRUE(ring.Put(ByteOf(RxRing::kCapacity)));
  EXPECT_FALSE(ring.Put(0xEE));
  TakeRun(1, RxRing::kCapacity);
  EXPECT_TRUE(ring.Empty());
}

TEST_F(RingTest, WrapsFromSlot8190ToSlot0InOrder) {
  // Move both indices to slot 8190, the last one.
  PutRun(0, RxRing::kCapacity);
  TakeRun(0, RxRing::kCapacity);
  ASSERT_TRUE(ring.Empty());
  // The next bytes go into slots 8190, 0, 1, ... and the ring still holds a full 8190.
  PutRun(100, RxRing::kCapacity);
  EXPECT_TRUE(ring.Full());
  TakeRun(100, 3);
  PutRun(100 + RxRing::kCapacity, 3);
  TakeRun(103, RxRing::kCapacity);
  EXPECT_TRUE(ring.Empty());
}

// A read straight into the free slots: wherever the indices stand, the runs hold what the
// ring has room for (up to the limit), the second only where they wrap, and what is written
// there and committed comes out in order, the rest of the room still free.
TEST_F(RingTest, BytesReadIntoTheFreeRunsComeOutInOrderWhereverTheRunsWrap) {
  struct Case {
    int start;   // where head and tail stand, the ring empty
    int held;    // bytes put in the ordinary way first
    int limit;   // what the read may take
    int commit;  // of the bytes the runs hold, how many were read
  };
  const Case cases[] = {
      {0, 0, RxRing::kCapacity, RxRing::kCapacity},
      {0, 100, 8192, 500},
      {RxRing::kSlots - 1, 0, 10, 10},  // from the last slot round to the first
      {8000, 0, 8192, 300},
      {8000, 50, 100, 100},
      {8000, 8000, 8192, 190},  // just the room left, all of it at the start
      {42, 7, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "start " << c.start << " held " << c.held << " limit " << c.limit);
    ring.Reset();
    PutRun(0, c.start);
    TakeRun(0, c.start);
    PutRun(0, c.held);
    const RxRing::FreeRuns runs = ring.Free(static_cast<std::size_t>(c.limit));
    const std::size_t room = std::min<std::size_t>(RxRing::kCapacity - c.held, c.limit);
    EXPECT_EQ(runs.first.size() + runs.second.size(), room);
    const bool wraps = (c.start + c.held) % RxRing::kSlots + room > RxRing::kSlots;
    EXPECT_EQ(!runs.second.empty(), wraps);
    for (int i = 0; i < c.commit; ++i) {
      const std::size_t at = static_cast<std::size_t>(i);
      (at < runs.first.size() ? runs.first[at] : runs.second[at - runs.first.size()]) =
          ByteOf(c.held + i);
    }
    ring.Commit(static_cast<std::size_t>(c.commit));
    EXPECT_EQ(ring.Count(), c.held + c.commit);
    TakeRun(0, c.held + c.commit);
    EXPECT_TRUE(ring.Empty());
  }
}

TEST_F(RingTest, TakeOnEmptyLeavesOutputUnchanged) {
  std::uint8_t b = 0x5A;
  EXPECT_FALSE(ring.Take(b));
  EXPECT_EQ(b, 0x5A);
  PutRun(0, 1);
  ASSERT_TRUE(ring.Take(b));
  EXPECT_FALSE(ring.Take(b));
  EXPECT_EQ(b, ByteOf(0));
}

TEST_F(RingTest, ResetEmptiesTheRing) {
  PutRun(0, 10);
  ring.Reset();
  EXPECT_TRUE(ring.Empty());
  EXPECT_EQ(ring.Room(), RxRing::kCapacity);
}

struct CountingListener : RoomListener {
  void RoomFreed() override { ++calls; }
  int calls = 0;
};

TEST_F(RingTest, StalledProducerIsToldOnceWhenABatchOfRoomIsFree) {
  CountingListener listener;
  ring.SetRoomListener(&listener);
  PutRun(0, RxRing::kCapacity);
  ASSERT_TRUE(ring.StallUntilRoom());
  TakeRun(0, RxRing::kResumeRoom - 1);
  EXPECT_EQ(listener.calls, 0);
  TakeRun(RxRing::kResumeRoom - 1, 1);
  EXPECT_EQ(listener.calls, 1);
  TakeRun(RxRing::kResumeRoom, 100);
  EXPECT_EQ(listener.calls, 1);  // one-shot
  // With that much room already there, the producer must not wait.
  EXPECT_FALSE(ring.StallUntilRoom());
  TakeRun(RxRing::kResumeRoom + 100, 1);
  EXPECT_EQ(listener.calls, 1);
}

// The consumer's view of head may be old when the producer refills the ring behind it and
// stalls again; the room it is told about must be real room, or it would be woken per byte.
TEST_F(RingTest, StalledProducerIsNotToldBeforeTheRoomIsReallyThere) {
  CountingListener listener;
  ring.SetRoomListener(&listener);
  PutRun(0, RxRing::kCapacity);
  TakeRun(0, RxRing::kResumeRoom);  // the consumer has last looked at head with the ring full
  PutRun(RxRing::kCapacity, RxRing::kResumeRoom);
  ASSERT_TRUE(ring.Full());
  ASSERT_TRUE(ring.StallUntilRoom());
  for (int i = RxRing::kResumeRoom; i < 2 * RxRing::kResumeRoom; ++i) {
    TakeRun(i, 1);
    if (listener.calls > 0) {
      EXPECT_GE(ring.Room(), RxRing::kResumeRoom) << "told after " << i << " bytes";
      break;
    }
  }
  EXPECT_EQ(listener.calls, 1);
}

TEST_F(RingTest, ConcurrentProducerDeliversEveryByteInOrder) {
  constexpr int kBytes = 300'000;
  std::thread producer([this] {
    for (int i = 0; i < kBytes; ++i) {
      while (!ring.Put(ByteOf(i)))
        std::this_thread::yield();
    }
  });
  int taken = 0;
  bool inOrder = true;
  while (taken < kBytes) {
    std::uint8_t b = 0;
    if (!ring.Take(b)) {
      std::this_thread::yield();
      continue;
    }
    inOrder = inOrder && b == ByteOf(taken);
    ++taken;
  }
  producer.join();
  EXPECT_TRUE(inOrder);
  EXPECT_TRUE(ring.Empty());
}

}  // namespace
}  // namespace toblix::tnc
