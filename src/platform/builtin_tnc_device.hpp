// A packet TNC built into Toblix, in the place of a serial device: the built-in TNC's command
// line talks to the session as a packet TNC on a serial line does, and its link reaches a
// modem over a byte stream (a software modem's AGW port, or a KISS TNC on the network or a
// serial line). A receive thread reads the modem and fills the RxRing; the session thread's
// sends go through the same TNC under mutex_, which guards the TNC, its link, the stream and
// the bytes queued for either side. When the modem goes away, the thread reaches it again with
// a growing pause, and a fresh TNC (in command mode, as a TNC switched on again) answers when
// it is back. The kinds of modem are subclasses: how to reach one and the station it takes.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "ax25/packet_link.hpp"
#include "base/open_result.hpp"
#include "base/rx_ring.hpp"
#include "base/serial_device.hpp"
#include "base/time_source.hpp"
#include "builtin_tnc/builtin_tnc.hpp"
#include "platform/link_changes.hpp"
#include "platform/modem_station.hpp"
#include "platform/thread_support.hpp"
#include "platform/waker.hpp"

namespace toblix::platform {

class BuiltinTncDevice : private tnc::RoomListener {
 public:
  BuiltinTncDevice(Waker& waker, TimeSource& clock);
  virtual ~BuiltinTncDevice();
  BuiltinTncDevice(const BuiltinTncDevice&) = delete;
  BuiltinTncDevice& operator=(const BuiltinTncDevice&) = delete;

  // Reaches the modem and greets it; says why not (kOther: not well made, refused, not the
  // protocol; kUnreachable: nobody there; a local device's own failures).
  tnc::OpenResult Open(const std::string& address, const tnc::LineParameters& line,
                       tnc::RxRing& ring);
  // Lets the modem go (which ends any AX.25 connection of ours over AGW). Harmless when not
  // open. A subclass's destructor must call it, while its hooks are still there.
  void Close();
  // Waits for at most limit while the TNC holds its sender back (a window of frames is
  // outstanding and a packet's worth waits), as clear-to-send would; kTimedOut at once while
  // the modem is away.
  tnc::SendResult Send(std::uint8_t b, Millis limit);
  std::size_t SendBlock(std::span<const std::uint8_t> bytes, Millis limit);
  tnc::LinkChange TakeLinkChange() { return changes_.Take(); }
  void SetReconnectPauses(Millis first, Millis longest) {
    firstPauseMs_ = first;
    longestPauseMs_ = longest;
  }
  bool IsOpen() const { return open_; }

 protected:
  // Reads the address and gets ready to reach the modem (a host looked up once); the
  // failure, with error, when it is not well made or cannot be.
  virtual tnc::OpenFailure Prepare(const std::string& address, const tnc::LineParameters& line,
                                   std::string& error) = 0;
  // A fresh non-blocking stream to the modem, or -1 with the failure and why; a signal on
  // wakeFd gives up at once.
  virtual int Reach(int wakeFd, tnc::OpenFailure& failure, std::string& error) = 0;
  // The station for a new stream, its greeting queued; and the call it has.
  virtual std::unique_ptr<ModemStation> MakeStation() = 0;
  virtual ax25::Callsign Call() const = 0;

 private:
  // One stream to the modem: its link and the TNC on it.
  struct Station {
    std::unique_ptr<ModemStation> modem;
    std::unique_ptr<builtin_tnc::BuiltinTnc> tnc;
  };

  void RoomFreed() override;
  tnc::OpenFailure Greet(int fd, std::string& error);
  void ReceiveLoop();
  bool ReceiveOnce();
  int WaitTimeoutLocked();
  void Lose();
  bool Reconnect();
  // Takes a new stream to the modem, greeted; false when the greeting failed.
  bool Adopt(int fd);
  // Under mutex_: the link's bytes to the stream (false when it failed), and the TNC's to
  // the ring as far as it has room.
  bool FlushLocked();
  void DeliverLocked();
  std::size_t FeedLocked(std::span<const std::uint8_t> bytes, std::int64_t deadline,
                         std::unique_lock<std::mutex>& lock);

  Waker& waker_;
  TimeSource& clock_;
  int wakeFd_ = -1;  // stops the receive thread, carries RoomFreed and new work to it
  bool open_ = false;
  Millis firstPauseMs_ = 250;
  Millis longestPauseMs_ = 4000;
  tnc::RxRing* ring_ = nullptr;
  ReceiverThread receiver_;
  std::atomic<bool> down_{false};
  LinkChanges changes_;

  std::mutex mutex_;
  std::condition_variable clearToSend_;  // told whenever the TNC may take more
  int fd_ = -1;
  std::unique_ptr<Station> station_;
};

}  // namespace toblix::platform
