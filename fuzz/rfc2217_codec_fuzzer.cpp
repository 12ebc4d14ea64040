// Feeds arbitrary server bytes to the Telnet COM-PORT client codec, split where the input's
// first byte says, and checks that the split changes nothing, that data never outgrows what
// came in, and that no input draws more than a bounded answer per byte.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "platform/rfc2217_codec.hpp"

using toblix::platform::Rfc2217Codec;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t cut = data[0] % size;
  const std::span<const std::uint8_t> stream(data + 1, size - 1);
  const toblix::tnc::LineParameters line{1200, toblix::tnc::Parity::kEven, 7, 2};

  Rfc2217Codec whole(line);
  whole.Greeting();
  std::string wholeData, wholeReplies;
  whole.Feed(stream, wholeData, wholeReplies);

  Rfc2217Codec split(line);
  split.Greeting();
  std::string splitData, splitReplies;
  const std::size_t first = cut < stream.size() ? cut : stream.size();
  split.Feed(stream.first(first), splitData, splitReplies);
  split.Feed(stream.subspan(first), splitData, splitReplies);

  if (wholeData != splitData || wholeReplies != splitReplies) __builtin_trap();
  if (whole.ComPortState() != split.ComPortState()) __builtin_trap();
  if (whole.ClearToSend() != split.ClearToSend()) __builtin_trap();
  if (wholeData.size() > stream.size()) __builtin_trap();
  // An answer is three bytes per option command of three bytes, and each agreement to
  // COM-PORT (three bytes) sends the eight line settings of at most ten bytes each.
  if (wholeReplies.size() > 3 + stream.size() * 80 / 3) __builtin_trap();
  return 0;
}
