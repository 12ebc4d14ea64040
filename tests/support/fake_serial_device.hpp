// A serial device for tests: records every byte sent and lets the test deliver received
// bytes into the ring as the receive thread would.
#pragma once

#include <deque>
#include <string>
#include <string_view>

#include "base/serial_device.hpp"

namespace toblix::testing {

class FakeSerialDevice : public tnc::SerialDevice {
 public:
  tnc::OpenResult Open(int port, const tnc::LineParameters& line, tnc::RxRing& ring) override {
    ++opens;
    openedPort = port;
    lastLine = line;
    if (!openResult.Opened()) return openResult;
    ring_ = &ring;
    return openResult;
  }
  void Close() override {
    if (ring_) ++closes;
    ring_ = nullptr;
  }
  tnc::LinkChange TakeLinkChange() override {
    if (linkChanges.empty()) return tnc::LinkChange::kNone;
    const tnc::LinkChange change = linkChanges.front();
    linkChanges.pop_front();
    return change;
  }
  tnc::SendResult Send(std::uint8_t b, Millis) override {
    if (!ctsGranted || refused.find(static_cast<char>(b)) != std::string::npos)
      return tnc::SendResult::kTimedOut;
    sent.push_back(static_cast<char>(b));
    return tnc::SendResult::kSent;
  }

  // Delivers bytes as received; returns how many fitted in the ring.
  std::size_t Receive(std::string_view bytes) {
    std::size_t n = 0;
    if (!ring_) return 0;
    for (char c : bytes) {
      if (!ring_->Put(static_cast<std::uint8_t>(c))) break;
      ++n;
    }
    return n;
  }
  bool IsOpen() const { return ring_ != nullptr; }

  // What Open answers; a failure leaves the device closed.
  tnc::OpenResult openResult = tnc::OpenResult::Success("/dev/ttyS0");
  bool ctsGranted = true;
  std::string refused;  // bytes whose wait always runs out
  int opens = 0;
  int closes = 0;
  int openedPort = 0;
  tnc::LineParameters lastLine;
  std::string sent;
  std::deque<tnc::LinkChange> linkChanges;  // taken in order by the session

 private:
  tnc::RxRing* ring_ = nullptr;
};

}  // namespace toblix::testing
