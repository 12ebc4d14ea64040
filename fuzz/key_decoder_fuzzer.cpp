// Feeds arbitrary bytes, modifier states and pauses to the key decoder. Each chunk of input is
// a control byte (low 4 bits: length - 1 of the bytes that follow; bits 4-6: the modifiers
// held), those bytes, and one byte of milliseconds that then pass.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/key_decoder.hpp"

using toblix::platform::HeldModifiers;
using toblix::platform::KeyDecoder;
using toblix::platform::TerminfoKey;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::vector<TerminfoKey> kTerminfo = {
      {"kcbt", "\033\t"}, {"kf1", "\033[[A"}, {"khome", "\033[1~"}, {"kLFT5", "\033[1;5D"}};
  KeyDecoder decoder(kTerminfo, size % 2 == 0 ? toblix::platform::InputEncoding::kUtf8
                                              : toblix::platform::InputEncoding::kLatin1);
  std::size_t i = 0;
  while (i < size) {
    const std::uint8_t control = data[i++];
    const std::size_t length = std::min<std::size_t>((control & 0x0F) + 1u, size - i);
    const HeldModifiers held{(control & 0x70) != 0, (control & 0x10) != 0, (control & 0x20) != 0,
                             (control & 0x40) != 0};
    decoder.Feed(std::string_view{reinterpret_cast<const char*>(data + i), length}, held);
    i += length;
    if (i < size) decoder.Elapse(data[i++]);
    if (auto deadline = decoder.TimeToDeadline()) {
      if (*deadline <= 0 || *deadline > KeyDecoder::kEscDelay) __builtin_trap();
    }
    while (decoder.Take()) {
    }
  }
  // Silence settles everything that is pending.
  decoder.Elapse(KeyDecoder::kEscDelay);
  if (decoder.TimeToDeadline()) __builtin_trap();
  return 0;
}
