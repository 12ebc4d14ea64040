// The serial line as the port driver sees it. The platform layer realises it on a Linux
// serial device with a receive thread that fills the RxRing and wakes the session loop.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "base/open_result.hpp"
#include "base/rx_ring.hpp"
#include "base/time_source.hpp"

namespace toblix::tnc {

enum class Parity : std::uint8_t { kNone, kOdd, kEven };

struct LineParameters {
  int baud = 9600;
  Parity parity = Parity::kNone;
  int dataBits = 8;
  int stopBits = 1;
  bool operator==(const LineParameters&) const = default;
};

enum class SendResult : std::uint8_t { kSent, kTimedOut };

// What became of an open line since the session last looked: the device went away (sends
// time out until it is back), or it is back, opened again with the same parameters.
enum class LinkChange : std::uint8_t { kNone, kLost, kBack };

class SerialDevice {
 public:
  virtual ~SerialDevice() = default;
  // Opens port 1 or 2 (port 2 falls back to port 1 when its device does not exist) and
  // starts feeding ring. When the device cannot be opened or is held elsewhere, says why.
  virtual OpenResult Open(int port, const LineParameters& line, RxRing& ring) = 0;
  // Drops DTR and RTS, stops reception, closes the device. Harmless when not open.
  virtual void Close() = 0;
  // Raises DTR and RTS, waits for clear-to-send and the transmitter for at most `limit`,
  // then writes b. kTimedOut when the wait ran out or the device is gone.
  virtual SendResult Send(std::uint8_t b, Millis limit) = 0;
  // The oldest change not yet taken; a loss always comes before its return. A device that
  // cannot go away has none.
  virtual LinkChange TakeLinkChange() { return LinkChange::kNone; }
  // Sends bytes in order, as Send would one by one; returns how many went before a wait ran
  // out. A device may hand them on in one go where that keeps what Send promises.
  virtual std::size_t SendBlock(std::span<const std::uint8_t> bytes, Millis limit) {
    std::size_t sent = 0;
    while (sent < bytes.size() && Send(bytes[sent], limit) == SendResult::kSent)
      ++sent;
    return sent;
  }
};

}  // namespace toblix::tnc
