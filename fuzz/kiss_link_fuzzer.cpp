// Drives the KISS link with frames a far station might send in any order (each op byte picks
// a kind, the poll/final bit, N(S), N(R), the C bits and some information), mixed with the
// operator's sends, connects and disconnects and the passing of time. No sequence may crash
// it, and it never holds more than it was given.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "ax25/kiss_link.hpp"

namespace {

using namespace toblix::ax25;

class Clock : public toblix::TimeSource {
 public:
  toblix::Millis Now() override { return now; }
  toblix::CalendarTime LocalTime() override { return {}; }
  toblix::Millis now = 0;
};

class Sink : public KissTransport, public LinkListener {
 public:
  void Write(std::span<const std::uint8_t> bytes) override { written += bytes.size(); }
  void Connected(const Callsign&) override {}
  void Disconnected(std::string_view) override {}
  void Received(std::span<const std::uint8_t>) override {}
  void Heard(const HeardFrame&) override {}
  std::size_t written = 0;
};

constexpr FrameType kTypes[] = {FrameType::kI,    FrameType::kRR,   FrameType::kRNR,
                                FrameType::kREJ,  FrameType::kSABM, FrameType::kSABME,
                                FrameType::kDISC, FrameType::kDM,   FrameType::kUA,
                                FrameType::kFRMR, FrameType::kUI};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Clock clock;
  Sink sink;
  KissLink link(clock, sink);
  link.SetListener(&sink);
  link.SetMyCall({"N0CALL", 0});
  link.SetMonitor(true);
  const Callsign peer{"K1ABC", 0};
  std::size_t given = 0;
  for (std::size_t i = 0; i + 1 < size; i += 2) {
    const std::uint8_t op = data[i];
    const std::uint8_t arg = data[i + 1];
    switch (op & 0x0F) {
      case 0:
        link.Connect(peer, {});
        break;
      case 1:
        link.Disconnect();
        break;
      case 2: {
        const std::vector<std::uint8_t> bytes(arg, 'x');
        link.Send(bytes);
        given += bytes.size();
        break;
      }
      case 3:
        clock.now += arg * 100;
        if (link.NextDeadline() && *link.NextDeadline() <= clock.now) link.Expire();
        break;
      case 4:
        link.SetParameter("MAXFRAME", 1 + arg % 7);
        break;
      default: {
        Frame frame;
        frame.destination = {"N0CALL", 0};
        frame.source = (op & 0x10) ? Callsign{"W2XYZ", 0} : peer;
        frame.type = kTypes[(op >> 4) % std::size(kTypes)];
        frame.command = arg & 0x80;
        frame.pollFinal = arg & 0x40;
        frame.ns = (arg >> 3) & 7;
        frame.nr = arg & 7;
        if (frame.type == FrameType::kI || frame.type == FrameType::kUI)
          frame.info.assign(op & 0x0F, 'y');
        link.Feed(EncodeKiss(0, KissCommand::kData, EncodeFrame(frame)));
        break;
      }
    }
    // Every frame the link holds came from Send; nothing is ever more than that.
    if (link.Outstanding() > given) __builtin_trap();
  }
  return 0;
}
