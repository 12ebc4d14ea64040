// The receive thread of an open serial line: it reads the device into the RxRing and wakes the
// session loop, and when the device vanishes (a read error or a hang-up) it lets it go and
// looks for it at its path until it comes back under the same descriptor number. It never
// holds bytes of its own: it reads no more than the ring has room for, so a full ring leaves
// bytes in the device's buffer.
//
// While the loop sleeps with the ring empty it watches the device too and reads what comes
// itself, so a line reaches the screen after one wake-up, not after the thread's and then the
// loop's. The two never read at once: whichever reads holds readMutex_ for that one read, so
// the bytes keep their order; the thread otherwise only stands in for a loop that is busy.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "base/rx_ring.hpp"
#include "platform/link_changes.hpp"
#include "platform/waker.hpp"

namespace toblix::platform {

class SerialReceiver final : private tnc::RoomListener, private DirectSource {
 public:
  // What brings a vanished device back, called on the receive thread.
  class Return {
   public:
    // The line opened again at its path (a new descriptor, the receiver's to keep), or -1
    // while it is not there or cannot be had.
    virtual int Reopen() = 0;
    // The device is back under the old number.
    virtual void Returned() = 0;

   protected:
    ~Return() = default;
  };

  explicit SerialReceiver(Waker& waker);
  ~SerialReceiver();
  SerialReceiver(const SerialReceiver&) = delete;
  SerialReceiver& operator=(const SerialReceiver&) = delete;

  // Starts reading fd into ring, the waker told of both; false when no thread could be had.
  bool Start(int fd, tnc::RxRing& ring, Return& back, Millis returnRecheck);
  // Stops the thread and takes the ring and the waker back. Harmless when not started.
  void Stop();

  // True from the moment the thread saw the device vanish until it opened it again.
  bool Vanished() const { return vanished_.load(std::memory_order_acquire); }
  tnc::LinkChange TakeLinkChange() { return changes_.Take(); }

 private:
  void RoomFreed() override;
  DirectFd WatchDirect() override;
  bool EndDirect(bool readable) override;
  void LoopWatchedAfresh() override { RequeueWatch(); }

  bool WatchDevice();
  void RequeueWatch();
  void ReceiveLoop();
  void ReceiveOnce();
  std::size_t ReadRoom() const;
  ssize_t ReadIntoRing(std::size_t room);
  void Vanish();
  void LetDeviceGo();
  void AwaitReturn();

  Waker& waker_;
  int wakeFd_ = -1;   // stops the thread and carries RoomFreed to it
  int epollFd_ = -1;  // what the thread waits on: the device and wakeFd_
  int fd_ = -1;
  tnc::RxRing* ring_ = nullptr;
  Return* back_ = nullptr;
  Millis returnRecheckMs_ = 1000;
  LinkChanges changes_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> vanished_{false};
  // Of the file fd_ names: new whenever the number is pointed at another (DirectFd).
  std::atomic<std::uint32_t> generation_{0};
  // Held by whichever thread reads the device into the ring, for that read.
  std::mutex readMutex_;
  // Held while the device's descriptor and the thread's watch of it change together (it goes,
  // it comes back, the loop queues the watch again), so no watch is left on the wrong file.
  std::mutex watchMutex_;
};

}  // namespace toblix::platform
