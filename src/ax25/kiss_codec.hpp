// KISS framing between the host and a KISS TNC: each frame is FEND, a type byte (the TNC port
// in the high nibble, the command in the low), the payload with FEND and FESC escaped, FEND.
// Pure code: the decoder takes bytes as they come and gives whole frames; nothing here reads
// a device.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace toblix::ax25 {

inline constexpr std::uint8_t kFend = 0xC0;
inline constexpr std::uint8_t kFesc = 0xDB;
inline constexpr std::uint8_t kTfend = 0xDC;
inline constexpr std::uint8_t kTfesc = 0xDD;

enum class KissCommand : std::uint8_t {
  kData = 0,
  kTxDelay = 1,      // in 10 ms units
  kPersistence = 2,  // p = (value + 1) / 256
  kSlotTime = 3,     // in 10 ms units
  kTxTail = 4,
  kFullDuplex = 5,  // 0 = half duplex
  kSetHardware = 6,
  kReturn = 0x0F,  // with port 15: the type byte FFh, leave KISS mode
};

// The bytes of one KISS frame to the TNC.
std::vector<std::uint8_t> EncodeKiss(int port, KissCommand command,
                                     std::span<const std::uint8_t> payload);

struct KissFrame {
  int port = 0;
  KissCommand command = KissCommand::kData;
  std::vector<std::uint8_t> payload;
};

// Gathers frames from the TNC's byte stream. Bytes before the first FEND, empty frames (a FEND
// doubled as a flag) are skipped; a frame with a broken escape or longer than kMaxKissFrame is
// dropped whole and counted.
class KissDecoder {
 public:
  // More than any AX.25 frame with ten addresses and 256 bytes of information.
  static constexpr std::size_t kMaxKissFrame = 1024;

  // Appends each frame completed by bytes to out.
  void Feed(std::span<const std::uint8_t> bytes, std::vector<KissFrame>& out);
  std::size_t Dropped() const { return dropped_; }

 private:
  void Finish(std::vector<KissFrame>& out);

  bool inFrame_ = false;
  bool escaped_ = false;
  bool broken_ = false;
  std::vector<std::uint8_t> frame_;  // the type byte, then the payload
  std::size_t dropped_ = 0;
};

}  // namespace toblix::ax25
