// AX.25 frames to and from bytes. An address is six characters shifted left one bit (padded
// with spaces) and an SSID byte: C or H bit, two reserved bits set, the SSID, and the
// extension bit that marks the last address.
#include "ax25/frame.hpp"

namespace toblix::ax25 {

namespace {

constexpr std::size_t kAddressSize = 7;
constexpr std::uint8_t kReservedBits = 0x60;
constexpr std::uint8_t kTopBit = 0x80;  // C in the destination and source, H in a digipeater
constexpr std::uint8_t kExtension = 0x01;
constexpr std::uint8_t kPollFinal = 0x10;

struct ControlCode {
  FrameType type;
  std::uint8_t code;  // with N(S), N(R) and P/F clear
};

constexpr ControlCode kControls[] = {
    {FrameType::kI, 0x00},    {FrameType::kRR, 0x01},   {FrameType::kRNR, 0x05},
    {FrameType::kREJ, 0x09},  {FrameType::kSABM, 0x2F}, {FrameType::kSABME, 0x6F},
    {FrameType::kDISC, 0x43}, {FrameType::kDM, 0x0F},   {FrameType::kUA, 0x63},
    {FrameType::kFRMR, 0x87}, {FrameType::kUI, 0x03},
};

void PutAddress(const Callsign& call, bool topBit, bool last, std::vector<std::uint8_t>& out) {
  for (std::size_t i = 0; i < 6; ++i) {
    const char c = i < call.call.size() ? call.call[i] : ' ';
    out.push_back(static_cast<std::uint8_t>(c << 1));
  }
  out.push_back(static_cast<std::uint8_t>((topBit ? kTopBit : 0) | kReservedBits |
                                          ((call.ssid & 0x0F) << 1) | (last ? kExtension : 0)));
}

// The callsign of one address; nothing when it is not letters and digits followed by spaces.
std::optional<Callsign> TakeAddress(std::span<const std::uint8_t> address) {
  Callsign call;
  bool padding = false;
  for (std::size_t i = 0; i < 6; ++i) {
    if (address[i] & kExtension) return std::nullopt;
    const char c = static_cast<char>(address[i] >> 1);
    if (c == ' ') {
      padding = true;
      continue;
    }
    const bool valid = (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!valid || padding) return std::nullopt;
    call.call += c;
  }
  if (call.call.empty()) return std::nullopt;
  call.ssid = (address[6] >> 1) & 0x0F;
  return call;
}

std::uint8_t ControlByte(const Frame& frame) {
  std::uint8_t control = 0;
  for (const ControlCode& entry : kControls)
    if (entry.type == frame.type) control = entry.code;
  if (frame.pollFinal) control |= kPollFinal;
  if (frame.type == FrameType::kI) control |= static_cast<std::uint8_t>((frame.ns & 7) << 1);
  if (frame.type == FrameType::kI || frame.type == FrameType::kRR ||
      frame.type == FrameType::kRNR || frame.type == FrameType::kREJ)
    control |= static_cast<std::uint8_t>((frame.nr & 7) << 5);
  return control;
}

std::optional<FrameType> TypeOf(std::uint8_t control) {
  if ((control & 0x01) == 0) return FrameType::kI;
  const std::uint8_t code = (control & 0x03) == 0x01 ? control & 0x0F : control & ~kPollFinal;
  for (const ControlCode& entry : kControls)
    if (entry.type != FrameType::kI && entry.code == code) return entry.type;
  return std::nullopt;
}

bool HasPid(FrameType type) {
  return type == FrameType::kI || type == FrameType::kUI;
}
bool MayCarryInfo(FrameType type) {
  return HasPid(type) || type == FrameType::kFRMR;
}

DecodedFrame Fault(FrameFault fault) {
  return DecodedFrame{std::nullopt, fault};
}

// Reads the address field into frame; the count of bytes it took, or the fault.
FrameFault DecodeAddresses(std::span<const std::uint8_t> bytes, Frame& frame, std::size_t& taken) {
  std::size_t count = 0;
  for (;;) {
    if (bytes.size() < (count + 1) * kAddressSize) return FrameFault::kShort;
    const auto address = bytes.subspan(count * kAddressSize, kAddressSize);
    const std::optional<Callsign> call = TakeAddress(address);
    if (!call) return FrameFault::kAddress;
    const bool top = address[6] & kTopBit;
    const bool last = address[6] & kExtension;
    if (count == 0) {
      frame.destination = *call;
      frame.command = top;
    } else if (count == 1) {
      frame.source = *call;
      // Both C bits alike: a version 1 station, taken as a command.
      if (top == frame.command) frame.command = true;
    } else {
      frame.via.push_back({*call, top});
    }
    ++count;
    if (last) break;
    if (count == 2 + kMaxDigipeaters) return FrameFault::kAddress;
  }
  if (count < 2) return FrameFault::kAddress;
  taken = count * kAddressSize;
  return FrameFault::kNone;
}

}  // namespace

std::vector<std::uint8_t> EncodeFrame(const Frame& frame) {
  std::vector<std::uint8_t> out;
  out.reserve((2 + frame.via.size()) * kAddressSize + 2 + frame.info.size());
  PutAddress(frame.destination, frame.command, false, out);
  PutAddress(frame.source, !frame.command, frame.via.empty(), out);
  for (std::size_t i = 0; i < frame.via.size(); ++i)
    PutAddress(frame.via[i].call, frame.via[i].repeated, i + 1 == frame.via.size(), out);
  out.push_back(ControlByte(frame));
  if (HasPid(frame.type)) out.push_back(frame.pid);
  if (MayCarryInfo(frame.type)) out.insert(out.end(), frame.info.begin(), frame.info.end());
  return out;
}

DecodedFrame DecodeFrame(std::span<const std::uint8_t> bytes) {
  Frame frame;
  std::size_t taken = 0;
  // The smallest frame is two addresses and a control byte: an address cut short before the
  // extension bit ends the field is short, not a bad address.
  if (bytes.size() < 2 * kAddressSize + 1) return Fault(FrameFault::kShort);
  if (const FrameFault fault = DecodeAddresses(bytes, frame, taken); fault != FrameFault::kNone)
    return Fault(fault);
  if (bytes.size() == taken) return Fault(FrameFault::kShort);
  const std::uint8_t control = bytes[taken++];
  const std::optional<FrameType> type = TypeOf(control);
  if (!type) return Fault(FrameFault::kControl);
  frame.type = *type;
  frame.pollFinal = control & kPollFinal;
  frame.ns = (control >> 1) & 7;
  frame.nr = (control >> 5) & 7;
  if (frame.type != FrameType::kI) frame.ns = 0;
  if (frame.type != FrameType::kI && frame.type != FrameType::kRR &&
      frame.type != FrameType::kRNR && frame.type != FrameType::kREJ)
    frame.nr = 0;
  if (HasPid(frame.type)) {
    if (bytes.size() == taken) return Fault(FrameFault::kControl);
    frame.pid = bytes[taken++];
  }
  const std::size_t infoSize = bytes.size() - taken;
  if (infoSize > kMaxInfo || (infoSize > 0 && !MayCarryInfo(frame.type)))
    return Fault(FrameFault::kTooLong);
  frame.info.assign(bytes.begin() + static_cast<std::ptrdiff_t>(taken), bytes.end());
  return DecodedFrame{std::move(frame), FrameFault::kNone};
}

std::string_view FrameTypeName(FrameType type) {
  switch (type) {
    case FrameType::kI:
      return "I";
    case FrameType::kRR:
      return "RR";
    case FrameType::kRNR:
      return "RNR";
    case FrameType::kREJ:
      return "REJ";
    case FrameType::kSABM:
      return "SABM";
    case FrameType::kSABME:
      return "SABME";
    case FrameType::kDISC:
      return "DISC";
    case FrameType::kDM:
      return "DM";
    case FrameType::kUA:
      return "UA";
    case FrameType::kFRMR:
      return "FRMR";
    case FrameType::kUI:
      return "UI";
  }
  return "?";
}

}  // namespace toblix::ax25
