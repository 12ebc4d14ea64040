// DOS run-time error codes for file and device faults. A code is 0 for success and never 0 for a
// failure; the codes are those an operator of the program knows from the disk-fault messages.
// The platform layer turns the operating system's errors into them (platform/dos_errno.hpp).
#pragma once

namespace toblix::config {

namespace dos {
constexpr int kFileNotFound = 2;
constexpr int kPathNotFound = 3;
constexpr int kTooManyOpenFiles = 4;
constexpr int kAccessDenied = 5;
constexpr int kInvalidHandle = 6;
constexpr int kNotEnoughMemory = 8;
constexpr int kInvalidAccessCode = 12;
constexpr int kNotSameDevice = 17;
constexpr int kSharingViolation = 32;
constexpr int kFileExists = 80;
constexpr int kDiskReadError = 100;
constexpr int kDiskWriteError = 101;
constexpr int kInvalidNumericFormat = 106;
constexpr int kWriteProtected = 150;
constexpr int kDriveNotReady = 152;
constexpr int kUnknownMedia = 157;
constexpr int kHardwareFailure = 162;
}  // namespace dos

// The faults the operator can act on at the drive, each of which has a box of its own.
inline constexpr int kFaultBoxCodes[] = {dos::kDiskWriteError, dos::kWriteProtected,
                                         dos::kDriveNotReady, dos::kHardwareFailure};

constexpr bool HasFaultBox(int code) {
  for (int boxed : kFaultBoxCodes) {
    if (boxed == code) return true;
  }
  return false;
}

// Whether the failed call was finding or reading a file (open for reading, read, stat) or
// making or changing one (create, write, rename, close after writing). Some faults mean
// different things either way: a missing name is "file not found" when reading but can only be
// a missing folder when creating.
enum class IoDirection { kRead, kWrite };

// What a code means, in a few words for a fatal report ("file not found"); a code the table
// does not know reads as "I/O error".
const char* DosErrorText(int code);

}  // namespace toblix::config
