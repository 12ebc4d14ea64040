// The errno-to-DOS mapping, kept as one table so every file feature reports a fault the same
// way. Each row gives the code for a failed read-side call and for a failed write-side call.
#include "platform/dos_errno.hpp"

#include <cerrno>
#include <system_error>

namespace toblix::platform {

using config::IoDirection;
namespace dos = config::dos;
namespace {

struct ErrnoRow {
  int err;
  int readCode;
  int writeCode;
};

// Why some rows are as they are:
// - ENOENT when creating can only mean a folder on the way is missing.
// - A name that cannot be a path at all (too long, a symbolic-link loop, a file used as a
//   folder) is what DOS calls a path it cannot find.
// - A folder opened as a file, and every permission refusal, is DOS's "access denied".
// - A read-only file system is the write-protected disk: the operator can put that right, and
//   the disk-fault box says how. 150 is kept for it alone; a refused permission stays 5.
// - A device or medium that is not there is the drive that is not ready.
// - A low-level I/O error is the failing drive ("hardware failure"), whichever direction.
// - A full disk, a full quota and a file beyond the size limit are all the full disk (101).
constexpr ErrnoRow kErrnoTable[] = {
    {ENOENT, dos::kFileNotFound, dos::kPathNotFound},
    {ENOTDIR, dos::kPathNotFound, dos::kPathNotFound},
    {ENAMETOOLONG, dos::kPathNotFound, dos::kPathNotFound},
    {ELOOP, dos::kPathNotFound, dos::kPathNotFound},
    {EMFILE, dos::kTooManyOpenFiles, dos::kTooManyOpenFiles},
    {ENFILE, dos::kTooManyOpenFiles, dos::kTooManyOpenFiles},
    {EACCES, dos::kAccessDenied, dos::kAccessDenied},
    {EPERM, dos::kAccessDenied, dos::kAccessDenied},
    {EISDIR, dos::kAccessDenied, dos::kAccessDenied},
    {ENOTEMPTY, dos::kAccessDenied, dos::kAccessDenied},
    {EBADF, dos::kInvalidHandle, dos::kInvalidHandle},
    {ENOMEM, dos::kNotEnoughMemory, dos::kNotEnoughMemory},
    {EINVAL, dos::kInvalidAccessCode, dos::kInvalidAccessCode},
    {EXDEV, dos::kNotSameDevice, dos::kNotSameDevice},
    {EBUSY, dos::kSharingViolation, dos::kSharingViolation},
    {ETXTBSY, dos::kSharingViolation, dos::kSharingViolation},
    {EEXIST, dos::kFileExists, dos::kFileExists},
    {EROFS, dos::kWriteProtected, dos::kWriteProtected},
    {ENXIO, dos::kDriveNotReady, dos::kDriveNotReady},
    {ENODEV, dos::kDriveNotReady, dos::kDriveNotReady},
#ifdef ENOMEDIUM
    {ENOMEDIUM, dos::kDriveNotReady, dos::kDriveNotReady},
#endif
#ifdef EMEDIUMTYPE
    {EMEDIUMTYPE, dos::kUnknownMedia, dos::kUnknownMedia},
#endif
    {EIO, dos::kHardwareFailure, dos::kHardwareFailure},
    {ENOSPC, dos::kDiskWriteError, dos::kDiskWriteError},
    {EDQUOT, dos::kDiskWriteError, dos::kDiskWriteError},
    {EFBIG, dos::kDiskWriteError, dos::kDiskWriteError},
};

bool FolderExists(const std::filesystem::path& file) {
  std::filesystem::path folder = file.parent_path();
  if (folder.empty()) return true;  // the current directory
  std::error_code ec;
  return std::filesystem::is_directory(folder, ec);
}

}  // namespace

int DosErrorFromErrno(int err, IoDirection direction) {
  for (const ErrnoRow& row : kErrnoTable) {
    if (row.err == err) return direction == IoDirection::kRead ? row.readCode : row.writeCode;
  }
  return direction == IoDirection::kRead ? dos::kDiskReadError : dos::kDiskWriteError;
}

int DosErrorFromErrno(int err, IoDirection direction, const std::filesystem::path& file) {
  int code = DosErrorFromErrno(err, direction);
  if (code == dos::kFileNotFound && !FolderExists(file)) return dos::kPathNotFound;
  return code;
}

}  // namespace toblix::platform
