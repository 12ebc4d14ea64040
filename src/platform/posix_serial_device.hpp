// Port 1 and port 2 on Linux serial devices: which device a port uses, and one open line put
// together from its parts: the UUCP lock (uucp_lock.hpp), the raw, exclusively held line
// (serial_line.hpp), the receive thread that also brings a vanished device back
// (serial_receiver.hpp), and the sending (serial_sender.hpp). At most one device is open at
// a time per instance.
#pragma once

#include <string>
#include <vector>

#include "platform/serial_line.hpp"
#include "platform/serial_receiver.hpp"
#include "platform/serial_sender.hpp"
#include "platform/uucp_lock.hpp"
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

class PosixSerialDevice : public tnc::SerialDevice, private SerialReceiver::Return {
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
  tnc::SendResult Send(std::uint8_t b, Millis limit) override { return sender_.Send(b, limit); }
  std::size_t SendBlock(std::span<const std::uint8_t> bytes, Millis limit) override {
    return sender_.SendBlock(bytes, limit);
  }
  tnc::LinkChange TakeLinkChange() override { return receiver_.TakeLinkChange(); }
  // How often a device that went away is looked for at its path (about a second); before Open.
  void SetReturnRecheck(Millis ms) { returnRecheckMs_ = ms; }

  // The device actually opened (after the port 2 fallback); empty while closed.
  const std::string& OpenPath() const { return openPath_; }
  // The UUCP lock file this instance holds; empty when none could be written.
  const std::string& LockPath() const { return lock_.Path(); }
  // True from the moment the receive thread saw the device vanish (read error or hang-up)
  // until it opened it again.
  bool Vanished() const { return receiver_.Vanished(); }

 private:
  int Reopen() override;
  void Returned() override;
  tnc::OpenResult OpenPath(const std::string& path, const tnc::LineParameters& line,
                           tnc::RxRing& ring);

  SerialDevicePaths paths_;
  UucpLock lock_;
  SerialReceiver receiver_;
  SerialSender sender_{receiver_};
  int fd_ = -1;
  tnc::LineParameters line_;
  Millis returnRecheckMs_ = 1000;
  std::string openPath_;
};

}  // namespace toblix::platform
