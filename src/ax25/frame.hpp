// An AX.25 v2.0 frame as it travels between a KISS TNC and the host (no flags, no FCS: the TNC
// checks and strips those): the address field (destination, source, up to 8 digipeaters), the
// control field modulo 8, the PID of I and UI frames, and the information. Pure encoding and
// decoding; a frame that cannot be one is reported with its fault, never half-decoded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "ax25/packet_link.hpp"

namespace toblix::ax25 {

inline constexpr std::size_t kMaxDigipeaters = 8;
inline constexpr std::size_t kMaxInfo = 256;  // N1
inline constexpr std::uint8_t kPidNoLayer3 = 0xF0;

enum class FrameType {
  kI,
  kRR,
  kRNR,
  kREJ,
  kSABM,
  kSABME,  // modulo 128 (version 2.2): recognised only to be refused
  kDISC,
  kDM,
  kUA,
  kFRMR,
  kUI,
};

struct Digipeater {
  Callsign call;
  bool repeated = false;  // the has-been-repeated (H) bit
  bool operator==(const Digipeater&) const = default;
};

struct Frame {
  Callsign destination;
  Callsign source;
  std::vector<Digipeater> via;
  // The C bits: a command has the destination's set and the source's clear, a response the
  // other way round. Version 1 stations set both alike; they are taken as commands.
  bool command = true;
  FrameType type = FrameType::kUI;
  bool pollFinal = false;
  int ns = 0;                       // I frames
  int nr = 0;                       // I and S frames
  std::uint8_t pid = kPidNoLayer3;  // I and UI frames
  std::vector<std::uint8_t> info;   // I, UI and FRMR frames
  bool operator==(const Frame&) const = default;
};

enum class FrameFault {
  kNone,
  kShort,    // shorter than two addresses and a control byte, or an address cut off
  kAddress,  // extension bits in the wrong place, too many digipeaters, not a callsign
  kControl,  // a control field version 2.0 does not define, or a PID missing
  kTooLong,  // more than N1 bytes of information, or information where none may be
};

struct DecodedFrame {
  std::optional<Frame> frame;
  FrameFault fault = FrameFault::kNone;
};

std::vector<std::uint8_t> EncodeFrame(const Frame& frame);
DecodedFrame DecodeFrame(std::span<const std::uint8_t> bytes);

// "I", "RR", "SABM", ... as the monitor shows a frame's kind.
std::string_view FrameTypeName(FrameType type);

}  // namespace toblix::ax25
