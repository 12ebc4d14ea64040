// A TNC port reached over the network, in the place of a local serial device: tcp://HOST:PORT
// is a raw byte stream, rfc2217://HOST:PORT is Telnet with the COM-PORT option, which sets
// the far port's line and reports its clear-to-send. A receive thread fills the RxRing as the
// serial device's does, and when the connection drops it connects again, with a growing
// pause, until the port is closed. The socket is changed only by that thread, under mutex_.
#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/serial_device.hpp"
#include "platform/link_changes.hpp"
#include "platform/rfc2217_codec.hpp"
#include "platform/tcp_connector.hpp"
#include "platform/thread_support.hpp"
#include "platform/waker.hpp"

namespace toblix::platform {

struct NetworkAddress {
  bool rfc2217 = false;
  std::string host;  // a name or an address; an IPv6 address without its brackets
  std::string port;  // digits, 1 to 65535
  bool operator==(const NetworkAddress&) const = default;
};

// True for text in a network form (tcp://, rfc2217:// or agw://), well made or not.
bool LooksLikeNetworkAddress(std::string_view text);
// The address text names; nothing when it is not well made.
std::optional<NetworkAddress> ParseNetworkAddress(std::string_view text);

class NetworkSerialDevice : private tnc::RoomListener {
 public:
  explicit NetworkSerialDevice(Waker& waker);
  ~NetworkSerialDevice();
  NetworkSerialDevice(const NetworkSerialDevice&) = delete;
  NetworkSerialDevice& operator=(const NetworkSerialDevice&) = delete;

  // Connects to address and starts feeding ring; says why not when the address is not well
  // made (kOther), or its host is not known or does not answer (kUnreachable).
  tnc::OpenResult Open(const std::string& address, const tnc::LineParameters& line,
                       tnc::RxRing& ring);
  // Tells the far port to drop DTR and RTS, then disconnects. Harmless when not open.
  void Close();
  // Waits for clear-to-send (COM-PORT only) and for the connection to take the byte, each
  // for at most limit. kTimedOut at once while the connection is down.
  tnc::SendResult Send(std::uint8_t b, Millis limit);
  // Sends bytes in order as Send would one by one, with one wait for clear-to-send and one
  // send where the socket takes them all; how many went before a wait ran out.
  std::size_t SendBlock(std::span<const std::uint8_t> bytes, Millis limit);
  tnc::LinkChange TakeLinkChange() { return changes_.Take(); }
  // The pause before the first attempt to connect again, doubled after each failure up to
  // longest; before Open.
  void SetReconnectPauses(Millis first, Millis longest) {
    firstPauseMs_ = first;
    longestPauseMs_ = longest;
  }

  bool IsOpen() const { return open_; }
  // Whether the far end agreed to COM-PORT on the connection now up (for tests).
  bool ComPortAgreed() const { return comPortAgreed_.load(std::memory_order_acquire); }

 private:
  void RoomFreed() override;
  void ReceiveLoop();
  bool ReceiveOnce();
  void Lose();
  bool Reconnect();
  void Adopt(int fd);
  // Through the codec into decoded_, its answers queued for the server.
  void Decode(const std::uint8_t* bytes, std::size_t n);
  bool FlushLocked();
  bool OutputPending();
  bool WaitForClearToSend(std::int64_t deadline) const;
  bool Drain(std::int64_t deadline);
  // How many bytes b takes on the connection.
  std::uint64_t EncodedLength(std::uint8_t b) const;

  Waker& waker_;
  int wakeFd_ = -1;  // stops the receive thread and carries RoomFreed to it
  bool open_ = false;
  NetworkAddress address_;
  TcpConnector connector_;  // the host's addresses, looked up at Open
  tnc::LineParameters line_;
  Millis firstPauseMs_ = 250;
  Millis longestPauseMs_ = 4000;
  tnc::RxRing* ring_ = nullptr;
  std::optional<Rfc2217Codec> codec_;  // the receive thread's, while it runs
  std::string decoded_;                // the receive thread's, kept to save allocations
  std::string replies_;
  ReceiverThread receiver_;
  std::atomic<bool> down_{false};
  std::atomic<bool> clearToSend_{true};
  std::atomic<bool> comPortAgreed_{false};
  LinkChanges changes_;

  // The socket (-1 while the connection is down) and the bytes queued for it, in the order
  // they must go: both threads write through here, so a Telnet command never lands in the
  // middle of another.
  std::mutex mutex_;
  int fd_ = -1;
  std::string out_;
  // Where out_ starts in the stream of every byte ever queued (those before it were sent or
  // dropped with a connection), how many connections were lost, and the bytes sent before the
  // last loss: a block tells from them how much of it went.
  std::uint64_t outStart_ = 0;
  std::uint64_t losses_ = 0;
  std::uint64_t sentBeforeLoss_ = 0;
};

}  // namespace toblix::platform
