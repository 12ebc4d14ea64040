// Port 1 and port 2 on Linux serial devices: a raw, exclusively held line (flock, TIOCEXCL and
// a UUCP lock file), a receive thread that fills the RxRing and wakes the session loop (and
// opens the device again, keeping its lock, when it vanishes and comes back), and
// byte-wise sending after clear-to-send. At most one device is open at a time per instance.
// While the loop sleeps with the ring empty it watches the device too and reads what comes
// itself, the receive thread stepping aside: a line then reaches the screen after one
// wake-up, not after the receive thread's and then the loop's.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/serial_device.hpp"
#include "platform/link_changes.hpp"
#include "platform/waker.hpp"

namespace toblix::platform {

struct SerialDevicePaths {
  std::string port1 = "/dev/ttyS0";
  std::string port2 = "/dev/ttyS1";
};

// TOBLIX_COM1 and TOBLIX_COM2 where set and not empty, the defaults otherwise.
SerialDevicePaths SerialDevicePathsFromEnvironment();

// What opening a port uses: its own device or network address, except that port 2 falls back
// to port 1's when it names a local device that does not exist (looked at once, here).
struct PortChoice {
  std::string path;
  std::string missingPort2;  // port 2's own device when port 1's is used in its place
};
PortChoice ChoosePort(const SerialDevicePaths& paths, int port);

// Sets t fully raw for line: speed (a rate without a termios speed gives 9600), data bits,
// parity and stop bits, receiver on, modem lines ignored, no flow control or translation.
void MakeRawLine(termios& t, const tnc::LineParameters& line);

// Where UUCP lock files go: the first of these that is a writable folder.
std::vector<std::string> DefaultLockDirectories();

class PosixSerialDevice : public tnc::SerialDevice,
                          private tnc::RoomListener,
                          private DirectSource {
 public:
  PosixSerialDevice(SerialDevicePaths paths, Waker& waker,
                    std::vector<std::string> lockDirectories = DefaultLockDirectories());
  ~PosixSerialDevice() override;
  PosixSerialDevice(const PosixSerialDevice&) = delete;
  PosixSerialDevice& operator=(const PosixSerialDevice&) = delete;

  tnc::OpenResult Open(int port, const tnc::LineParameters& line, tnc::RxRing& ring) override;
  // Opens the local device a choice already made names, as Open does after making it.
  tnc::OpenResult OpenChosen(const PortChoice& choice, const tnc::LineParameters& line,
                             tnc::RxRing& ring);
  void Close() override;
  tnc::SendResult Send(std::uint8_t b, Millis limit) override;
  tnc::LinkChange TakeLinkChange() override { return changes_.Take(); }
  // How often a device that went away is looked for at its path (about a second); before Open.
  void SetReturnRecheck(Millis ms) { returnRecheckMs_ = ms; }
  std::size_t SendBlock(std::span<const std::uint8_t> bytes, Millis limit) override;

  // Opens, locks and sets up the line, non-blocking; fd is set only when it opened. The
  // built-in TNC's KISS port opens its serial line through it too.
  static tnc::OpenResult OpenLine(const std::string& path, const tnc::LineParameters& line,
                                  int& fd);

  // The device actually opened (after the port 2 fallback); empty while closed.
  const std::string& OpenPath() const { return openPath_; }
  // The UUCP lock file this instance holds; empty when none could be written.
  const std::string& LockPath() const { return lockPath_; }
  // True from the moment the receive thread saw the device vanish (read error or hang-up)
  // until it opened it again.
  bool Vanished() const { return vanished_.load(std::memory_order_acquire); }

 private:
  void RoomFreed() override;
  int WatchDirect() override;
  bool EndDirect(bool readable) override;
  void LoopWatchedAfresh() override { RequeueWatch(); }
  std::size_t ReadRoom() const;
  ssize_t ReadIntoRing(std::size_t room);
  bool LoopTookItsTurn();
  tnc::OpenResult OpenPath(const std::string& path, const tnc::LineParameters& line,
                           tnc::RxRing& ring);
  tnc::OpenResult OpenDevice(const std::string& path, const tnc::LineParameters& line);
  void CloseDevice();
  // 0 when the lock is ours (or none can be written), else the PID of the live holder.
  long TakeUucpLock(const std::string& path);
  // The PID in a live lock file of path in any of the lock folders, 0 when there is none.
  long LockHolder(const std::string& path) const;
  void ReleaseUucpLock();
  bool StartReceiver();
  bool WatchDevice();
  void RequeueWatch();
  void LetDeviceGo();
  void StopReceiver();
  void ReceiveLoop();
  void ReceiveOnce();
  void Vanish();
  void AwaitReturn();
  bool FollowLock();
  bool WaitForClearToSend(std::int64_t deadline);
  bool WriteByte(std::uint8_t b, std::int64_t deadline);
  // Writes some of bytes, waiting for room until deadline; how many, 0 when none could go.
  std::size_t WriteSome(std::span<const std::uint8_t> bytes, std::int64_t deadline);
  void RaiseLines();

  SerialDevicePaths paths_;
  Waker& waker_;
  std::vector<std::string> lockDirectories_;
  int fd_ = -1;
  int wakeFd_ = -1;   // stops the receive thread and carries RoomFreed to it
  int epollFd_ = -1;  // what the receive thread waits on: the device and wakeFd_
  // Held while the device's descriptor and the thread's watch of it change together (it goes,
  // it comes back, the loop queues the watch again), so no watch is left on the wrong file.
  std::mutex watchMutex_;
  // Set again by the receive thread when the device comes back.
  std::atomic<bool> modemLines_{false};
  std::atomic<bool> linesRaised_{false};
  tnc::LineParameters line_;
  Millis returnRecheckMs_ = 1000;
  LinkChanges changes_;
  std::string openPath_;
  std::string lockPath_;
  tnc::RxRing* ring_ = nullptr;
  std::thread receiver_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> vanished_{false};
  // Held by whichever thread reads the device into the ring (the receive thread, or the loop
  // taking bytes directly), so the two never read at once and the bytes keep their order.
  std::atomic<bool> reading_{false};
  std::atomic<bool> loopWatching_{false};  // between WatchDirect and EndDirect
};

}  // namespace toblix::platform
