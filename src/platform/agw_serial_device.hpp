// A packet TNC built into Toblix, in the place of a serial device: agw://HOST:PORT/CALL
// reaches a software modem's AGW port, and the built-in TNC's command line talks to the
// session as a packet TNC on a serial line does. A receive thread reads the AGW server and
// fills the RxRing; the session thread's sends go through the same TNC under mutex_, which
// guards the TNC, its link, the socket and the bytes queued for either side. When the
// server goes away, the thread connects again with a growing pause, and a fresh TNC (in
// command mode, as a TNC switched on again) answers when it is back.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "agw/agw_link.hpp"
#include "ax25/packet_link.hpp"
#include "builtin_tnc/builtin_tnc.hpp"
#include "platform/link_changes.hpp"
#include "platform/tcp_connector.hpp"
#include "platform/waker.hpp"
#include "tnc/clock.hpp"
#include "tnc/serial_device.hpp"

namespace toblix::platform {

inline constexpr std::string_view kAgwScheme = "agw://";

struct AgwAddress : HostPort {
  ax25::Callsign call;
  bool operator==(const AgwAddress&) const = default;
};

// agw://HOST:PORT/CALL (an IPv6 host in brackets); nothing when it is not well made.
std::optional<AgwAddress> ParseAgwAddress(std::string_view text);

class AgwSerialDevice : private tnc::RoomListener {
 public:
  AgwSerialDevice(Waker& waker, tnc::Clock& clock);
  ~AgwSerialDevice();
  AgwSerialDevice(const AgwSerialDevice&) = delete;
  AgwSerialDevice& operator=(const AgwSerialDevice&) = delete;

  // Connects, asks the server's version and ports and registers the call; says why not
  // (kOther: not well made, call refused, not an AGW server; kUnreachable: nobody there).
  tnc::OpenResult Open(const std::string& address, tnc::RxRing& ring);
  // Disconnects from the server (which ends any AX.25 connection of ours). Harmless when
  // not open.
  void Close();
  // Waits for at most limit while the TNC holds its sender back (a window of frames is
  // outstanding and a packet's worth waits), as clear-to-send would; kTimedOut at once while
  // the server is away.
  tnc::SendResult Send(std::uint8_t b, tnc::Millis limit);
  std::size_t SendBlock(std::span<const std::uint8_t> bytes, tnc::Millis limit);
  tnc::LinkChange TakeLinkChange() { return changes_.Take(); }
  void SetReconnectPauses(tnc::Millis first, tnc::Millis longest) {
    firstPauseMs_ = first;
    longestPauseMs_ = longest;
  }
  bool IsOpen() const { return open_; }

 private:
  // One connection to the server: its link and the TNC on it.
  struct Station {
    agw::AgwLink link;
    std::unique_ptr<builtin_tnc::BuiltinTnc> tnc;
  };

  void RoomFreed() override;
  tnc::OpenFailure Greet(int fd, std::string& error);
  bool StartReceiver();
  void StopReceiver();
  void ReceiveLoop();
  bool ReceiveOnce();
  int WaitTimeoutLocked();
  void Lose();
  bool Reconnect();
  bool PauseBeforeReconnecting(std::int64_t ms);
  // Under mutex_: the link's bytes to the socket (false when it failed), and the TNC's to
  // the ring as far as it has room.
  bool FlushLocked();
  void DeliverLocked();
  std::size_t FeedLocked(std::span<const std::uint8_t> bytes, std::int64_t deadline,
                         std::unique_lock<std::mutex>& lock);

  Waker& waker_;
  tnc::Clock& clock_;
  int wakeFd_ = -1;  // stops the receive thread, carries RoomFreed and new work to it
  bool open_ = false;
  AgwAddress address_;
  TcpConnector connector_;
  tnc::Millis firstPauseMs_ = 250;
  tnc::Millis longestPauseMs_ = 4000;
  tnc::RxRing* ring_ = nullptr;
  std::thread receiver_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> down_{false};
  LinkChanges changes_;

  std::mutex mutex_;
  std::condition_variable clearToSend_;  // told whenever the TNC may take more
  int fd_ = -1;
  std::unique_ptr<Station> station_;
};

}  // namespace toblix::platform
