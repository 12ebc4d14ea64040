// The operator's line for each way a port fails to open, and how it keeps to one line.
#include "base/open_result.hpp"

#include <gtest/gtest.h>

namespace toblix::tnc {
namespace {

// The failure itself names port 1's device; missingPort2 records the port 2 device that was found
// missing before it.
OpenResult Port2Fallback(OpenFailure failure) {
  OpenResult result = OpenResult::Failed(failure, "/dev/ttyS0");
  result.missingPort2 = "/dev/ttyS1";
  return result;
}

// A pid of 0 stands for an unknown holder, and the line then leaves out the PID.
OpenResult HeldBy(long pid) {
  OpenResult result = OpenResult::Failed(OpenFailure::kInUse, "/dev/ttyUSB0");
  result.holderPid = pid;
  return result;
}

TEST(DescribeOpenFailure, NamesTheDeviceAndTheReason) {
  struct Case {
    OpenResult result;
    std::string expected;
  };
  // A successful result gives an empty line. The hint about the environment variables appears only
  // when no port 2 device is recorded as missing.
  const Case cases[] = {
      {OpenResult::Success("/dev/ttyS0"), ""},
      {OpenResult::Failed(OpenFailure::kNoSuchDevice, "/dev/ttyS0"),
       "Cannot open /dev/ttyS0: no such device (set TOBLIX_COM1 or TOBLIX_COM2)"},
      {Port2Fallback(OpenFailure::kNoSuchDevice),
       "Cannot open /dev/ttyS1 (port 2) or /dev/ttyS0 (port 1): no such device"},
      // Port 1's device exists, so only it is named for any other fault.
      {Port2Fallback(OpenFailure::kNotSerial), "Cannot open /dev/ttyS0: not a serial device"},
      {OpenResult::Failed(OpenFailure::kPermissionDenied, "/dev/ttyS0"),
       "Cannot open /dev/ttyS0: permission denied (Debian: add user to group dialout)"},
      {HeldBy(4711), "Cannot open /dev/ttyUSB0: in use by another program (PID 4711)"},
      {HeldBy(0), "Cannot open /dev/ttyUSB0: in use by another program"},
      {OpenResult::Failed(OpenFailure::kUnreachable, "tcp://tnc:4001", "Connection refused"),
       "Cannot open tcp://tnc:4001: host cannot be reached (Connection refused)"},
      {OpenResult::Failed(OpenFailure::kOther, "/dev/ttyS0", "Input/output error"),
       "Cannot open /dev/ttyS0: Input/output error"},
  };
  // The trace names the row that fails, and the loop still goes on to the others.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(DescribeOpenFailure(c.result), c.expected);
  }
}

TEST(DescribeOpenFailure, StaysOnOneLineDroppingTheHintFirst) {
  const OpenResult denied = OpenResult::Failed(OpenFailure::kPermissionDenied, "/dev/ttyS0");
  // With its hint the line has 77 characters and exceeds 60; without it, 41 remain and the reason
  // stays whole.
  EXPECT_EQ(DescribeOpenFailure(denied, 60), "Cannot open /dev/ttyS0: permission denied");
  const OpenResult longName =
      OpenResult::Failed(OpenFailure::kNotSerial, "/dev/serial/by-id/" + std::string(70, 'x'));
  // Here there is no hint to drop: "Cannot open " and the 88-character name make 100 before the
  // reason, so the line is cut to exactly 80 and keeps its beginning.
  const std::string line = DescribeOpenFailure(longName, 80);
  EXPECT_EQ(line.size(), 80u);
  EXPECT_TRUE(line.starts_with("Cannot open /dev/serial/by-id/xxx"));
}

}  // namespace
}  // namespace toblix::tnc
