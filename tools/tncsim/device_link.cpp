// The link is made under a temporary name and renamed over linkPath, so a reader never
// finds the path missing or half-made while a stale link is replaced.
#include "tools/tncsim/device_link.hpp"

#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <vector>

namespace toblix::tncsim {
namespace {

std::string LinkTarget(const std::string& path) {
  std::vector<char> buffer(4096);
  const ssize_t got = readlink(path.c_str(), buffer.data(), buffer.size());
  if (got <= 0 || static_cast<std::size_t>(got) >= buffer.size()) return {};
  return std::string(buffer.data(), static_cast<std::size_t>(got));
}

}  // namespace

bool DeviceLink::Create(const std::string& linkPath, const std::string& target,
                        std::string& error) {
  struct stat existing {};
  if (lstat(linkPath.c_str(), &existing) == 0 && !S_ISLNK(existing.st_mode)) {
    error = linkPath + " exists and is not a symbolic link; not replacing it";
    return false;
  }
  const std::string temporary = linkPath + ".tncsim-" + std::to_string(getpid());
  unlink(temporary.c_str());
  if (symlink(target.c_str(), temporary.c_str()) != 0 ||
      rename(temporary.c_str(), linkPath.c_str()) != 0) {
    error = linkPath + ": " + std::strerror(errno);
    unlink(temporary.c_str());
    return false;
  }
  linkPath_ = linkPath;
  target_ = target;
  return true;
}

void DeviceLink::Remove() {
  if (linkPath_.empty()) return;
  // Another simulator may have taken the path over since; its link is not ours to remove.
  if (LinkTarget(linkPath_) == target_) unlink(linkPath_.c_str());
  linkPath_.clear();
}

}  // namespace toblix::tncsim
