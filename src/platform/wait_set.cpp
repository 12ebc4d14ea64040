/*
 * Waits on a few descriptors through one epoll set and reports their events by slot. Those given
 * to Add are level-triggered; Watch keeps at most one more, edge-triggered, and registers it again
 * when its number, slot or generation changes. WatchDirectSource ties that one to a Waker, telling
 * it when the watch is new or cannot be had.
 */
#include "platform/wait_set.hpp"

#include <poll.h>
#include <sys/epoll.h>
#include <unistd.h>

#include <cerrno>

#include "base/line_path.hpp"

namespace toblix::platform {
namespace {

// The slot travels as the event's user data, so Wait needs no search by descriptor.
bool Control(int set, int operation, int fd, std::uint32_t events, int slot) {
  epoll_event event{};
  event.events = events;
  event.data.u32 = static_cast<std::uint32_t>(slot);
  return epoll_ctl(set, operation, fd, &event) == 0;
}

// Edge-triggered: reported when bytes come, not for as long as they stay.
constexpr std::uint32_t kWatchEvents = EPOLLIN | EPOLLET | EPOLLEXCLUSIVE;

}  // namespace

// The event mask is kept per set because Watch may have to drop a flag from it.
WaitSet::WaitSet() : fd_(epoll_create1(EPOLL_CLOEXEC)), watchEvents_(kWatchEvents) {}

WaitSet::~WaitSet() {
  if (fd_ >= 0) close(fd_);
}

bool WaitSet::Add(int fd, int slot) {
  if (fd < 0 || slot < 0 || slot >= kSlots || memberCount_ == kSlots) return false;
  if (!Control(fd_, EPOLL_CTL_ADD, fd, EPOLLIN, slot)) return false;
  // Recorded only once epoll has accepted it, so Look polls no member that Wait would miss.
  members_[static_cast<std::size_t>(memberCount_++)] = {fd, slot};
  return true;
}

TOBLIX_LINE_PATH WaitSet::Watched WaitSet::Watch(int fd, int slot, std::uint32_t generation) {
  if (fd < 0 || slot < 0 || slot >= kSlots) {
    Forget();
    return Watched::kNot;
  }
  // The number alone is not enough: if 7 is closed and opened again, epoll has dropped the old
  // file, and only a new generation shows that 7 must be registered again.
  if (fd == watched_ && slot == watchedSlot_ && generation == watchedGeneration_)
    return Watched::kAsBefore;
  // The registration of the number's old file left with that file, or goes now.
  Forget();
  if (!Control(fd_, EPOLL_CTL_ADD, fd, watchEvents_, slot)) {
    // A kernel without exclusive waiters: the loop may then be woken second.
    const bool unsupported = errno == EINVAL && (watchEvents_ & EPOLLEXCLUSIVE) != 0;
    // The flag stays off for this set, so later watches do not repeat the failed try.
    if (unsupported) watchEvents_ &= ~static_cast<std::uint32_t>(EPOLLEXCLUSIVE);
    if (!unsupported || !Control(fd_, EPOLL_CTL_ADD, fd, watchEvents_, slot)) {
      watched_ = -1;
      return Watched::kNot;
    }
  }
  watched_ = fd;
  watchedSlot_ = slot;
  watchedGeneration_ = generation;
  return Watched::kAfresh;
}

void WaitSet::Forget() {
  if (watched_ < 0) return;
  epoll_ctl(fd_, EPOLL_CTL_DEL, watched_, nullptr);  // gone already when its file closed
  watched_ = -1;
}

TOBLIX_LINE_PATH int WaitSet::Wait(int timeoutMs, Events& events) {
  events.fill(0);
  // poll shows the state, not the edge: bytes epoll has already reported but nobody has read show
  // up again here.
  if (timeoutMs == 0) return Look(events);
  std::array<epoll_event, kSlots> ready{};
  // On failure, an interrupting signal included, count is -1: the loop is skipped, events stay
  // zero and the caller gets the -1.
  const int count = epoll_wait(fd_, ready.data(), kSlots, timeoutMs);
  for (int i = 0; i < count; ++i) {
    const epoll_event& event = ready[static_cast<std::size_t>(i)];
    const std::uint32_t slot = event.data.u32;
    if (slot >= static_cast<std::uint32_t>(kSlots)) continue;
    // Joined rather than assigned, as descriptors may share a slot.
    events[slot] |= event.events;
  }
  return count;
}

// poll's and epoll's event bits are the same numbers.
int WaitSet::Look(Events& events) {
  // One place more than the members can fill, for the watched descriptor.
  std::array<pollfd, kSlots + 1> fds{};
  std::array<int, kSlots + 1> slots{};
  std::size_t count = 0;
  for (int i = 0; i < memberCount_; ++i, ++count) {
    const Member& member = members_[static_cast<std::size_t>(i)];
    fds[count] = {member.fd, POLLIN, 0};
    slots[count] = member.slot;
  }
  if (watched_ >= 0) {
    fds[count] = {watched_, POLLIN, 0};
    slots[count++] = watchedSlot_;
  }
  const int ready = poll(fds.data(), count, 0);
  for (std::size_t i = 0; ready > 0 && i < count; ++i) {
    // revents is a signed short; going through 16 unsigned bits keeps a set top bit from spreading
    // into the upper half.
    const auto revents = static_cast<std::uint32_t>(static_cast<std::uint16_t>(fds[i].revents));
    if (revents == 0) continue;
    events[static_cast<std::size_t>(slots[i])] |= revents;
  }
  return ready;
}

TOBLIX_LINE_PATH DirectWatch WatchDirectSource(WaitSet& set, Waker& waker, int slot, bool wanted) {
  const DirectFd offered = wanted ? waker.WatchDirect() : DirectFd{};
  const int fd = offered.fd;
  switch (set.Watch(fd, slot, offered.generation)) {
    case WaitSet::Watched::kAfresh:
      waker.LoopWatchedAfresh();
      return {fd, false};
    case WaitSet::Watched::kAsBefore:
      return {fd, false};
    case WaitSet::Watched::kNot:
      break;
  }
  // Without a descriptor there is nothing to end. One that was offered but refused by epoll has
  // its direct use ended, and the true returned tells the caller so.
  if (fd < 0) return {};
  waker.EndDirect(false);
  return {-1, true};
}

}  // namespace toblix::platform
