// Feeds arbitrary bytes, modifier states and pauses to the key decoder. Each chunk of input is
// a control byte, what it selects, and one byte of milliseconds that then pass. A control byte
// below 0x80 is followed by raw bytes (low 4 bits: their number - 1; bits 4-6: the modifiers
// held); one from 0x80 up by four bytes from which a keyboard protocol report is built (key
// number, modifiers, event type, text and final byte), which raw bytes would seldom hit.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/key_decoder.hpp"

using toblix::platform::HeldModifiers;
using toblix::platform::KeyDecoder;
using toblix::platform::TerminfoKey;

namespace {

// Numbers the reports use: control codes, letters, the keyboard protocol's own key numbers.
std::uint32_t KeyNumber(std::uint8_t a, std::uint8_t b) {
  static constexpr std::uint32_t kBases[] = {0, 57344, 57399, 57441};
  const std::uint32_t base = kBases[a & 3];
  return base == 0 ? static_cast<std::uint32_t>(((a >> 2) << 8) | b) : base + b % 64;
}

std::string Report(const std::uint8_t* p) {
  static constexpr char kFinals[] = "u~ABCDEFHPQRSZ";
  std::string out = "\033[" + std::to_string(KeyNumber(p[0], p[1]));
  const unsigned event = p[3] & 3;
  const bool text = (p[3] & 4) != 0;
  if (p[2] != 0 || event != 0 || text) out += ";" + std::to_string(p[2] + 1u);
  if (event != 0) out += ":" + std::to_string(event);
  if (text) out += ";" + std::to_string(p[1]) + ":" + std::to_string(p[0] + 0x80u);
  out += kFinals[(p[3] >> 3) % (sizeof kFinals - 1)];
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::vector<TerminfoKey> kTerminfo = {
      {"kcbt", "\033\t"}, {"kf1", "\033[[A"}, {"khome", "\033[1~"}, {"kLFT5", "\033[1;5D"}};
  KeyDecoder decoder(kTerminfo, size % 2 == 0 ? toblix::platform::InputEncoding::kUtf8
                                              : toblix::platform::InputEncoding::kLatin1);
  std::size_t i = 0;
  while (i < size) {
    const std::uint8_t control = data[i++];
    if (control & 0x80) {
      if (size - i < 4) break;
      decoder.Feed(Report(data + i));
      i += 4;
    } else {
      const std::size_t length = std::min<std::size_t>((control & 0x0F) + 1u, size - i);
      const HeldModifiers held{(control & 0x70) != 0, (control & 0x10) != 0, (control & 0x20) != 0,
                               (control & 0x40) != 0};
      decoder.Feed(std::string_view{reinterpret_cast<const char*>(data + i), length}, held);
      i += length;
    }
    if (i < size) decoder.Elapse(data[i++]);
    if (auto deadline = decoder.TimeToDeadline()) {
      if (*deadline <= 0 || *deadline > KeyDecoder::kEscDelay) __builtin_trap();
    }
    // The protocol knows no Scroll Lock, so no report may claim it.
    if (decoder.ReportedShiftState().scrollLock) __builtin_trap();
    while (decoder.Take()) {
    }
  }
  // Silence settles everything that is pending.
  decoder.Elapse(KeyDecoder::kEscDelay);
  if (decoder.TimeToDeadline()) __builtin_trap();
  return 0;
}
