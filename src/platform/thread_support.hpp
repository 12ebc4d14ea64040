// What the receive threads of the serial and network devices share: the monotonic time in
// milliseconds, a poll time-out from it, the eventfd that stops a thread or carries the ring's
// room signal to it, and making a thread that takes none of the session thread's signals.
#pragma once

#include <sys/types.h>

#include <signal.h>
#include <cstdint>

namespace toblix::platform {

std::int64_t NowMs();
// ms clamped to what poll takes.
int PollTimeout(std::int64_t ms);
void DrainEventFd(int fd);
void SignalEventFd(int fd);

// Blocks every signal while a thread is made, so the new thread never takes one meant for
// the session thread's handlers.
class SignalsBlocked {
 public:
  SignalsBlocked();
  ~SignalsBlocked();
  SignalsBlocked(const SignalsBlocked&) = delete;
  SignalsBlocked& operator=(const SignalsBlocked&) = delete;

 private:
  sigset_t previous_{};
};

}  // namespace toblix::platform
