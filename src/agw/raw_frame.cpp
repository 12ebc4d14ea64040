/*
 * Turns a raw AX.25 frame, as the server's 'K' frames carry it, into the form the monitor's
 * listener is given. The address field is walked once to find its end and again to decode each
 * call; the control byte behind it then names the kind and decides whether information is copied.
 * No state is kept between calls, and a frame that fails a check gives an empty result, not a
 * partly filled one.
 */
#include "agw/raw_frame.hpp"

#include <string>

namespace toblix::agw {
namespace {

constexpr std::size_t kAddressSize = 7;
constexpr std::size_t kMostDigipeaters = 8;

// One address: six characters shifted left by one, then the SSID byte (SSID in bits 1-4,
// the has-been-repeated bit 7, the end-of-addresses bit 0).
std::optional<ax25::Callsign> DecodeAddress(std::span<const std::uint8_t> a) {
  std::string call;
  for (std::size_t i = 0; i < 6; ++i) {
    const auto c = static_cast<char>(a[i] >> 1);
    if (c == ' ') continue;
    call += c;
  }
  const std::optional<ax25::Callsign> parsed = ax25::ParseCallsign(call);
  if (!parsed) return std::nullopt;
  // The parser sees only the six characters; the SSID comes from the seventh byte, so 0x64 gives
  // 2.
  return ax25::Callsign{parsed->call, (a[6] >> 1) & 0x0F};
}

const char* KindOf(std::uint8_t control) {
  if ((control & 0x01) == 0) return "I";
  if ((control & 0x03) == 0x01) {
    // The mask drops N(R) and the poll/final bit, so 0x51 is still RR. Only 0x0D is left for the
    // default.
    switch (control & 0x0F) {
      case 0x01:
        return "RR";
      case 0x05:
        return "RNR";
      case 0x09:
        return "REJ";
      default:
        return "SREJ";
    }
  }
  // Clears the poll/final bit, so 0x3F and 0x2F both read as SABM.
  switch (control & 0xEF) {
    case 0x03:
      return "UI";
    case 0x2F:
      return "SABM";
    case 0x6F:
      return "SABME";
    case 0x43:
      return "DISC";
    case 0x0F:
      return "DM";
    case 0x63:
      return "UA";
    case 0x87:
      return "FRMR";
    case 0xAF:
      return "XID";
    case 0xE3:
      return "TEST";
    default:
      return "U";
  }
}

}  // namespace

std::optional<ax25::HeardFrame> DecodeRawFrame(std::span<const std::uint8_t> kissFrame) {
  if (kissFrame.empty()) return std::nullopt;
  std::span<const std::uint8_t> frame = kissFrame.subspan(1);
  std::size_t addresses = 0;
  while (true) {
    if (frame.size() < (addresses + 1) * kAddressSize) return std::nullopt;
    const bool last = (frame[(addresses + 1) * kAddressSize - 1] & 0x01) != 0;
    ++addresses;
    if (last) break;
    // Destination, source and eight digipeaters have been read without an end bit.
    if (addresses == 2 + kMostDigipeaters) return std::nullopt;
  }
  if (addresses < 2 || frame.size() < addresses * kAddressSize + 1) return std::nullopt;
  ax25::HeardFrame heard;
  for (std::size_t i = 0; i < addresses; ++i) {
    const auto address = frame.subspan(i * kAddressSize, kAddressSize);
    const std::optional<ax25::Callsign> call = DecodeAddress(address);
    if (!call) return std::nullopt;
    if (i == 0) {
      heard.to = *call;
    } else if (i == 1) {
      heard.from = *call;
    } else {
      // via and repeated grow together, so one index serves both.
      heard.via.push_back(*call);
      heard.repeated.push_back((address[6] & 0x80) != 0);
    }
  }
  std::size_t at = addresses * kAddressSize;
  const std::uint8_t control = frame[at++];
  heard.kind = KindOf(control);
  // I and UI frames carry a PID byte before their information.
  if (heard.kind == "I" || heard.kind == "UI") {
    // Without a PID byte, at is already the frame's end and the information stays empty.
    if (at < frame.size()) ++at;
    heard.info.assign(frame.begin() + static_cast<std::ptrdiff_t>(at), frame.end());
  }
  return heard;
}

}  // namespace toblix::agw
