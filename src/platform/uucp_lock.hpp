// The UUCP lock file of a serial device, as a guard: taken before the line is touched, given
// back when the guard goes (or is released), and moved when the device comes back under
// another name. HDB format: the PID as ten right-aligned digits and a new line, in the first
// writable lock folder; programs reaching the device through different links share one lock.
#pragma once

#include <string>
#include <vector>

namespace toblix::platform {

// Where UUCP lock files go: the first of these that is a writable folder.
std::vector<std::string> DefaultLockDirectories();

class UucpLock {
 public:
  explicit UucpLock(std::vector<std::string> directories) : directories_(std::move(directories)) {}
  ~UucpLock() { Release(); }
  UucpLock(const UucpLock&) = delete;
  UucpLock& operator=(const UucpLock&) = delete;

  // 0 when the lock on devicePath is ours now (or none can be written), else the PID of its
  // live holder. Any lock held before is released first.
  long Take(const std::string& devicePath);
  // The PID in a live lock file of devicePath in any of the lock folders, 0 when there is none.
  long Holder(const std::string& devicePath) const;
  // Moves the lock held to devicePath's name; false, keeping the old lock, when another
  // program holds the new name.
  bool Follow(const std::string& devicePath);
  // Should another program have taken the lock from us meanwhile, its lock stays.
  void Release();

  // The lock file held; empty when none could be written.
  const std::string& Path() const { return path_; }

 private:
  long TakeIn(const std::string& dir, const std::string& devicePath);

  std::vector<std::string> directories_;
  std::string path_;
};

}  // namespace toblix::platform
