// The serial device on Linux. The session thread opens, sends and closes; while a line is
// open its receive thread reads it, and brings it back when it went.
#include "platform/posix_serial_device.hpp"

#include <cerrno>
#include <cstdlib>
#include <utility>

#include "platform/kiss_serial_device.hpp"
#include "platform/network_serial_device.hpp"
#include "platform/signals.hpp"

namespace toblix::platform {

SerialDevicePaths SerialDevicePathsFromEnvironment() {
  SerialDevicePaths paths;
  const char* com1 = std::getenv("TOBLIX_COM1");
  const char* com2 = std::getenv("TOBLIX_COM2");
  if (com1 != nullptr && *com1 != '\0') paths.port1 = com1;
  if (com2 != nullptr && *com2 != '\0') paths.port2 = com2;
  return paths;
}

// A network address is never a missing device: it is not looked for among the files.
PortChoice ChoosePort(const SerialDevicePaths& paths, int port) {
  if (port != 2) return {paths.port1, {}};
  if (LooksLikeNetworkAddress(paths.port2) || LooksLikeKissAddress(paths.port2) ||
      PathExists(paths.port2))
    return {paths.port2, {}};
  return {paths.port1, paths.port2};
}

PosixSerialDevice::PosixSerialDevice(SerialDevicePaths paths, Waker& waker,
                                     std::vector<std::string> lockDirectories)
    : paths_(std::move(paths)), lock_(std::move(lockDirectories)), receiver_(waker) {}

PosixSerialDevice::~PosixSerialDevice() {
  Close();
}

tnc::OpenResult PosixSerialDevice::Open(int port, const tnc::LineParameters& line,
                                        tnc::RxRing& ring) {
  return OpenChosen(ChoosePort(paths_, port), line, ring);
}

tnc::OpenResult PosixSerialDevice::OpenChosen(const PortChoice& choice,
                                              const tnc::LineParameters& line, tnc::RxRing& ring) {
  Close();
  tnc::OpenResult result = OpenPath(choice.path, line, ring);
  result.missingPort2 = choice.missingPort2;
  return result;
}

tnc::OpenResult PosixSerialDevice::OpenPath(const std::string& path,
                                            const tnc::LineParameters& line, tnc::RxRing& ring) {
  // The lock file comes first: a program that honours only lock files must not have its line
  // reconfigured under it.
  if (const long holder = lock_.Take(path); holder != 0) {
    tnc::OpenResult result = tnc::OpenResult::Failed(tnc::OpenFailure::kInUse, path);
    result.holderPid = holder;
    return result;
  }
  int fd = -1;
  tnc::OpenResult result = OpenSerialLine(path, line, fd);
  if (!result.Opened()) {
    lock_.Release();
    if (result.failure == tnc::OpenFailure::kInUse) result.holderPid = lock_.Holder(path);
    return result;
  }
  // Set before the receive thread starts: it reopens the line from them.
  fd_ = fd;
  line_ = line;
  openPath_ = path;
  sender_.Attach(fd);
  if (!receiver_.Start(fd, ring, *this, returnRecheckMs_)) {
    Close();
    return FailedOpen(tnc::OpenFailure::kOther, path, EAGAIN);
  }
  SetPortRelease(fd_, lock_.Path());
  return result;
}

void PosixSerialDevice::Close() {
  if (fd_ < 0) return;
  sender_.Detach();
  // The receive thread may move the lock until it has stopped.
  receiver_.Stop();
  ClearPortRelease();
  CloseSerialLine(fd_);
  fd_ = -1;
  lock_.Release();
  openPath_.clear();
}

// A link can bring the device back under another name: the lock moves to the new name before
// the line is touched. Only the receive thread runs while the device is away.
int PosixSerialDevice::Reopen() {
  if (!PathExists(openPath_)) return -1;
  const std::string held = lock_.Path();
  if (!lock_.Follow(openPath_)) return -1;
  if (lock_.Path() != held) SetPortRelease(fd_, lock_.Path());
  int fd = -1;
  return OpenSerialLine(openPath_, line_, fd).Opened() ? fd : -1;
}

void PosixSerialDevice::Returned() {
  sender_.Renewed(fd_);
}

}  // namespace toblix::platform
