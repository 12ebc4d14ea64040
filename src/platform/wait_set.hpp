// The descriptors the loop sleeps on, kept in one epoll set from one sleep to the next. poll
// visits every descriptor twice for each sleep (to queue on it, and after the wake-up to look
// at it again and leave its queue), and on a line that has been idle for a while each visit
// runs cold; with the set kept, a wake-up costs only the descriptor that woke it. That work
// lies between the moment a line arrives and the moment it is drawn.
#pragma once

#include <array>
#include <cstdint>

#include "platform/waker.hpp"

namespace toblix::platform {

class WaitSet {
 public:
  static constexpr int kSlots = 8;
  using Events = std::array<std::uint32_t, kSlots>;  // epoll's event bits of each slot

  WaitSet();
  ~WaitSet();
  WaitSet(const WaitSet&) = delete;
  WaitSet& operator=(const WaitSet&) = delete;

  bool Valid() const { return fd_ >= 0; }

  // A descriptor watched in every sleep from now on, its events reported under slot.
  bool Add(int fd, int slot);

  // How Watch left the watched descriptor.
  enum class Watched {
    kNot,       // nothing is watched (none asked for, or it cannot be watched)
    kAsBefore,  // the registration kept from an earlier sleep
    kAfresh,    // registered now: at the back of the file's queue of exclusive waiters
  };

  // The one descriptor that is watched only in some sleeps (-1: none from now on). It is an
  // exclusive waiter: while the loop sleeps here, a wake-up for it is taken here alone, and
  // another exclusive waiter on the same file queued behind it (a receive thread's own
  // watch) is woken only while the loop is not asleep here. It is reported when bytes come
  // and when it is watched afresh while readable; bytes the caller leaves unread are not
  // reported again, so they cannot keep the loop awake, but nobody else was woken for them
  // either: leaving them, the caller must tell whoever takes them. Its registration is kept
  // while the same number of the same generation (DirectFd) is asked for, with no system
  // call; a number of a new generation, whose file may be another by now, is watched afresh.
  Watched Watch(int fd, int slot, std::uint32_t generation = 0);

  // Sleeps until a descriptor is ready or timeoutMs passes (-1: no limit). Returns what
  // epoll_wait does (the number of ready descriptors, 0 on time-out, -1 with errno set),
  // their events by slot in events and none for the others. A look that must not sleep
  // (timeoutMs 0) asks every descriptor instead: asked, a terminal hands over input that has
  // come but is still on its way through the kernel, which epoll would only report later.
  int Wait(int timeoutMs, Events& events);

 private:
  void Forget();
  int Look(Events& events);

  struct Member {
    int fd = -1;
    int slot = 0;
  };

  int fd_ = -1;
  std::array<Member, kSlots> members_{};  // the descriptors added for every sleep
  int memberCount_ = 0;
  int watched_ = -1;  // the descriptor Watch registered, -1 when none
  int watchedSlot_ = 0;
  std::uint32_t watchedGeneration_ = 0;
  std::uint32_t watchEvents_;  // without the exclusive wake-up on a kernel that lacks it
};

// The loop's watch of the waker's direct source for one sleep: what the source offers (when
// wanted) is watched, or nothing, and a new watch is told to the source.
struct DirectWatch {
  int fd = -1;          // watched in this sleep; -1: none, and EndDirect is not due
  bool failed = false;  // offered but not watchable: its watch ended at once (the producer reads)
};
DirectWatch WatchDirectSource(WaitSet& set, Waker& waker, int slot, bool wanted);

}  // namespace toblix::platform
