// The operator's line for a line that did not open. A hint goes only where it fits whole;
// the device and the reason always come first, so a cut never loses them before the hint.
#include "base/open_result.hpp"

namespace toblix::tnc {
namespace {

struct Reason {
  std::string text;
  std::string hint;
};

Reason ReasonFor(const OpenResult& result) {
  switch (result.failure) {
    case OpenFailure::kNone:
      return {};
    case OpenFailure::kNoSuchDevice:
      return {"no such device", "(set TOBLIX_COM1 or TOBLIX_COM2)"};
    case OpenFailure::kPermissionDenied:
      return {"permission denied", "(Debian: add user to group dialout)"};
    case OpenFailure::kInUse:
      if (result.holderPid > 0)
        return {"in use by another program (PID " + std::to_string(result.holderPid) + ")", {}};
      return {"in use by another program", {}};
    case OpenFailure::kNotSerial:
      return {"not a serial device", {}};
    case OpenFailure::kOwnTerminal:
      return {"it is Toblix's own terminal", "(set TOBLIX_COM1 to the TNC)"};
    case OpenFailure::kUnreachable:
      return {"host cannot be reached", result.detail.empty() ? "" : "(" + result.detail + ")"};
    case OpenFailure::kOther:
      return {result.detail.empty() ? "it failed" : result.detail, {}};
  }
  return {};
}

std::string DeviceText(const OpenResult& result) {
  // Port 2 had no device of its own, so port 1's was tried: a missing device names both.
  if (!result.missingPort2.empty() && result.failure == OpenFailure::kNoSuchDevice)
    return result.missingPort2 + " (port 2) or " + result.device + " (port 1)";
  return result.device;
}

}  // namespace

std::string DescribeOpenFailure(const OpenResult& result, std::size_t width) {
  if (result.Opened()) return {};
  const Reason reason = ReasonFor(result);
  std::string line = "Cannot open " + DeviceText(result) + ": " + reason.text;
  if (!reason.hint.empty() && line.size() + 1 + reason.hint.size() <= width)
    line += " " + reason.hint;
  if (line.size() > width) line.resize(width);
  return line;
}

}  // namespace toblix::tnc
