// The UUCP lock files of serial devices: made with O_EXCL, judged stale by the PID in them, and
// only ever removed when they are still the file that was judged.
#include "platform/uucp_lock.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <set>
#include <utility>

namespace toblix::platform {
namespace {

// The device's own name, so programs reaching it through different links share one lock.
std::string DeviceName(const std::string& path) {
  std::string real = path;
  if (char* resolved = realpath(path.c_str(), nullptr)) {
    real = resolved;
    std::free(resolved);
  }
  const std::size_t slash = real.find_last_of('/');
  return slash == std::string::npos ? real : real.substr(slash + 1);
}

// Lock files held by this process, so one left behind by an earlier process that happened
// to have our PID (common in containers) is told apart from one we hold ourselves.
std::mutex heldLocksMutex;
std::set<std::string> heldLocks;

bool HeldHere(const std::string& lockPath) {
  std::lock_guard lock(heldLocksMutex);
  return heldLocks.count(lockPath) != 0;
}

void NoteHeld(const std::string& lockPath, bool held) {
  std::lock_guard lock(heldLocksMutex);
  if (held) {
    heldLocks.insert(lockPath);
  } else {
    heldLocks.erase(lockPath);
  }
}

std::string WritableDirectory(const std::vector<std::string>& candidates) {
  for (const std::string& dir : candidates) {
    struct stat st {};
    if (stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && access(dir.c_str(), W_OK | X_OK) == 0)
      return dir;
  }
  return {};
}

// An existing lock file as read: whether it could be, the PID in it (0 when none), and which
// file it was, so one replaced since it was read can be told apart.
struct LockFile {
  bool exists = false;
  bool readable = false;
  long pid = 0;
  dev_t device = 0;
  ino_t inode = 0;
};

// The PID is ASCII (HDB) or the four-byte binary of old UUCP. Anything but a regular file is
// unreadable: O_NONBLOCK and the type check keep a FIFO planted under the name from hanging us.
LockFile ReadLockFile(const std::string& lockPath) {
  LockFile file;
  const int fd = open(lockPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  file.exists = fd >= 0 || errno != ENOENT;
  if (fd < 0) return file;
  struct stat st {};
  std::array<char, 32> text{};
  ssize_t n = -1;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) n = read(fd, text.data(), text.size() - 1);
  close(fd);
  // An empty file is one its program has only just created and not yet written.
  if (n <= 0) return file;
  file.readable = true;
  file.device = st.st_dev;
  file.inode = st.st_ino;
  char* end = nullptr;
  file.pid = std::strtol(text.data(), &end, 10);
  if (end == text.data() && n == 4) {
    std::int32_t binary = 0;
    std::memcpy(&binary, text.data(), sizeof binary);
    file.pid = binary;
  }
  if (file.pid < 0 || file.pid > std::numeric_limits<pid_t>::max()) file.pid = 0;
  return file;
}

bool StillTheSameFile(const std::string& lockPath, const LockFile& file) {
  struct stat st {};
  return lstat(lockPath.c_str(), &st) == 0 && st.st_dev == file.device && st.st_ino == file.inode;
}

enum class LockOwner : std::uint8_t { kGone, kUnreadable, kStale, kLive };

LockOwner OwnerOf(const std::string& lockPath, const LockFile& file) {
  if (!file.exists) return LockOwner::kGone;
  if (!file.readable) return LockOwner::kUnreadable;
  if (file.pid == 0) return LockOwner::kStale;
  if (file.pid == getpid()) return HeldHere(lockPath) ? LockOwner::kLive : LockOwner::kStale;
  const bool alive = kill(static_cast<pid_t>(file.pid), 0) == 0 || errno == EPERM;
  return alive ? LockOwner::kLive : LockOwner::kStale;
}

enum class LockResult : std::uint8_t { kTaken, kHeldElsewhere, kNotPossible };

LockResult CreateLockFile(const std::string& lockPath) {
  const int fd = open(lockPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return errno == EEXIST ? LockResult::kHeldElsewhere : LockResult::kNotPossible;
  std::array<char, 16> text{};
  const int length = std::snprintf(text.data(), text.size(), "%10d\n", static_cast<int>(getpid()));
  const bool written = write(fd, text.data(), static_cast<std::size_t>(length)) == length;
  close(fd);
  if (!written) {
    unlink(lockPath.c_str());
    return LockResult::kNotPossible;
  }
  return LockResult::kTaken;
}

std::string LockPathIn(const std::string& dir, const std::string& devicePath) {
  return dir + "/LCK.." + DeviceName(devicePath);
}

}  // namespace

std::vector<std::string> DefaultLockDirectories() {
  return {"/var/lock", "/run/lock"};
}

long UucpLock::Take(const std::string& devicePath) {
  Release();
  const std::string dir = WritableDirectory(directories_);
  return dir.empty() ? 0 : TakeIn(dir, devicePath);
}

long UucpLock::TakeIn(const std::string& dir, const std::string& devicePath) {
  const std::string lockPath = LockPathIn(dir, devicePath);
  // A few tries: taking over a stale lock, or losing a race for it, costs one each.
  for (int attempt = 0; attempt < 3; ++attempt) {
    switch (CreateLockFile(lockPath)) {
      case LockResult::kTaken:
        path_ = lockPath;
        NoteHeld(lockPath, true);
        return 0;
      case LockResult::kNotPossible:
        return 0;
      case LockResult::kHeldElsewhere:
        break;
    }
    const LockFile existing = ReadLockFile(lockPath);
    switch (OwnerOf(lockPath, existing)) {
      case LockOwner::kLive:
        return existing.pid;
      case LockOwner::kUnreadable:
        return 0;
      case LockOwner::kGone:
        break;
      case LockOwner::kStale:
        // Only the file that was judged stale goes: another program taking it over at the
        // same time may already have put its own lock in its place. What is left of that race
        // (a swap between this look and the unlink) flock and TIOCEXCL on the device catch.
        if (StillTheSameFile(lockPath, existing) && unlink(lockPath.c_str()) != 0 &&
            errno != ENOENT)
          return 0;
        break;
    }
  }
  return 0;
}

long UucpLock::Holder(const std::string& devicePath) const {
  for (const std::string& dir : directories_) {
    const std::string lockPath = LockPathIn(dir, devicePath);
    const LockFile file = ReadLockFile(lockPath);
    if (OwnerOf(lockPath, file) == LockOwner::kLive) return file.pid;
  }
  return 0;
}

void UucpLock::Release() {
  if (path_.empty()) return;
  if (ReadLockFile(path_).pid == getpid()) unlink(path_.c_str());
  NoteHeld(path_, false);
  path_.clear();
}

// A link can bring the device back under another name (ttyUSB1 where it was ttyUSB0): the
// lock moves to the new name, and a name that another program has locked is left to it.
bool UucpLock::Follow(const std::string& devicePath) {
  if (path_.empty()) return true;
  const std::string dir = path_.substr(0, path_.find_last_of('/'));
  if (LockPathIn(dir, devicePath) == path_) return true;
  std::string old = std::exchange(path_, {});
  if (TakeIn(dir, devicePath) != 0) {
    path_ = std::move(old);
    return false;
  }
  std::string taken = std::exchange(path_, std::move(old));
  Release();
  path_ = std::move(taken);
  return true;
}

}  // namespace toblix::platform
