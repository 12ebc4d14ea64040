// The words of each DOS code, as a fatal report shows them after the code itself.
#include "config/dos_error.hpp"

namespace toblix::config {
namespace {

struct CodeText {
  int code;
  const char* text;
};

// Searched from the top, so the order is free, but a code given twice would always show its first
// text.
constexpr CodeText kTexts[] = {
    {dos::kFileNotFound, "file not found"},
    {dos::kPathNotFound, "path not found"},
    {dos::kTooManyOpenFiles, "too many open files"},
    {dos::kAccessDenied, "file access denied"},
    {dos::kInvalidHandle, "invalid file handle"},
    {dos::kNotEnoughMemory, "not enough memory"},
    {dos::kInvalidAccessCode, "invalid file access code"},
    {dos::kNotSameDevice, "cannot move to another disk"},
    {dos::kSharingViolation, "file in use"},
    {dos::kFileExists, "file exists"},
    {dos::kDiskReadError, "disk read error"},
    {dos::kDiskWriteError, "disk write error or disk full"},
    {dos::kInvalidNumericFormat, "invalid numeric format"},
    {dos::kWriteProtected, "disk is write-protected"},
    {dos::kDriveNotReady, "drive not ready"},
    {dos::kUnknownMedia, "unknown media type"},
    {dos::kHardwareFailure, "hardware failure"},
};

}  // namespace

// The result is never null and points to a string literal, so the caller may keep it and must not
// free it.
const char* DosErrorText(int code) {
  for (const CodeText& row : kTexts) {
    if (row.code == code) return row.text;
  }
  // A code without a row still gets words, so a report can print the result without a check.
  return "I/O error";
}

}  // namespace toblix::config
