// An AX.25 frame as a modem's AGW port passes it raw (its 'K' frames): the KISS port byte,
// the address field (destination, source, up to eight digipeaters, seven bytes each) and the
// control field, without the checksum. Decoded for the monitor; nothing is trusted.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "ax25/packet_link.hpp"

namespace toblix::agw {

// Nothing when the bytes are not a well-formed frame.
std::optional<ax25::HeardFrame> DecodeRawFrame(std::span<const std::uint8_t> kissFrame);

}  // namespace toblix::agw
