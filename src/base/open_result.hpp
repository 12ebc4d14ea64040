// What opening the TNC's line came to: opened, or why not, in terms the operator can act on.
// The device layer fills it in; the session shows DescribeOpenFailure's one line for it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

namespace toblix::tnc {

enum class OpenFailure : std::uint8_t {
  kNone,              // the line is open
  kNoSuchDevice,      // nothing by that name, or no hardware behind it
  kPermissionDenied,  // the device exists, but this user may not open it
  kInUse,             // another program holds the line
  kNotSerial,         // it opens, but it is not a serial line
  kOwnTerminal,       // it is the terminal the program itself runs in
  kUnreachable,       // a line reached over the network: its host does not answer
  kOther,             // anything else; detail says what
};

struct OpenResult {
  OpenFailure failure = OpenFailure::kNone;
  // The device (or address) that was tried last.
  std::string device;
  // Port 2's own device when it did not exist and port 1's was tried in its place.
  std::string missingPort2;
  // kInUse: the holder's process id where its lock file names one, 0 otherwise.
  long holderPid = 0;
  // The system's own words for kOther (and any further word a failure has).
  std::string detail;

  bool Opened() const { return failure == OpenFailure::kNone; }

  static OpenResult Success(std::string device) {
    return {OpenFailure::kNone, std::move(device), {}, 0, {}};
  }
  static OpenResult Failed(OpenFailure failure, std::string device, std::string detail = {}) {
    return {failure, std::move(device), {}, 0, std::move(detail)};
  }
};

// One line of at most `width` columns naming the device and the reason, for example
// "Cannot open /dev/ttyS0: permission denied (Debian: add user to group dialout)".
// Empty for a line that opened.
std::string DescribeOpenFailure(const OpenResult& result, std::size_t width = 80);

}  // namespace toblix::tnc
