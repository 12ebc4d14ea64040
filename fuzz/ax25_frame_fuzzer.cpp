// Feeds arbitrary bytes from the air to the AX.25 frame decoder: a frame it accepts keeps to
// the limits (8 digipeaters, 256 bytes of information, sequence numbers modulo 8), and encoding
// it again gives bytes that decode to the same frame.
#include <cstddef>
#include <cstdint>
#include <span>

#include "ax25/frame.hpp"

using toblix::ax25::DecodedFrame;
using toblix::ax25::DecodeFrame;
using toblix::ax25::EncodeFrame;
using toblix::ax25::FrameFault;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const DecodedFrame decoded = DecodeFrame(std::span(data, size));
  if (!decoded.frame) {
    if (decoded.fault == FrameFault::kNone) __builtin_trap();
    return 0;
  }
  const toblix::ax25::Frame& frame = *decoded.frame;
  if (decoded.fault != FrameFault::kNone) __builtin_trap();
  if (frame.via.size() > toblix::ax25::kMaxDigipeaters) __builtin_trap();
  if (frame.info.size() > toblix::ax25::kMaxInfo) __builtin_trap();
  if (frame.ns < 0 || frame.ns > 7 || frame.nr < 0 || frame.nr > 7) __builtin_trap();
  if (frame.source.ssid > 15 || frame.destination.ssid > 15) __builtin_trap();
  const auto again = EncodeFrame(frame);
  if (again.size() != size) __builtin_trap();
  const DecodedFrame redecoded = DecodeFrame(again);
  if (!redecoded.frame || !(*redecoded.frame == frame)) __builtin_trap();
  return 0;
}
