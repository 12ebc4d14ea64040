// The descriptors the loop sleeps on, kept in one epoll set from one sleep to the next. poll
// visits every descriptor twice for each sleep (to queue on it, and after the wake-up to look
// at it again and leave its queue), and on a line that has been idle for a while each visit
// runs cold; with the set kept, a wake-up costs only the descriptor that woke it. That work
// lies between the moment a line arrives and the moment it is drawn.
#pragma once

#include <array>
#include <cstdint>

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

  // The one descriptor that is watched only in some sleeps (-1: none in the next one). It is
  // reported once per sleep that asks for it, however long it stays readable, so a source
  // that the caller leaves unread cannot keep the loop awake. Its registration is kept while
  // it is asked for and armed again before each sleep, which costs a system call on the way
  // to sleep, not on the way from the wake-up to the line. False when it cannot be watched.
  bool Watch(int fd, int slot);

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
};

}  // namespace toblix::platform
