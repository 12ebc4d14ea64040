// Wakes the program's one waiting point from another thread (the serial receive thread).
// An eventfd: Wake() from any thread, Fd() polled by the terminal's wait, Drain() after.
#pragma once

namespace toblix::platform {

class Waker {
 public:
  Waker();
  ~Waker();
  Waker(const Waker&) = delete;
  Waker& operator=(const Waker&) = delete;

  void Wake();
  void Drain();
  int Fd() const { return fd_; }

 private:
  int fd_ = -1;
};

}  // namespace toblix::platform
