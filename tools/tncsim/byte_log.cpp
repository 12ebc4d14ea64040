// The log is opened for appending, so several runs can share one file and each write lands
// at its end even while a reader has it open.
#include "tools/tncsim/byte_log.hpp"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace toblix::tncsim {

ByteLog::~ByteLog() {
  if (fd_ >= 0) close(fd_);
}

bool ByteLog::Open(const std::string& path, std::string& error) {
  fd_ = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd_ >= 0) return true;
  error = path + ": " + std::strerror(errno);
  return false;
}

void ByteLog::Append(std::string_view bytes) {
  while (fd_ >= 0 && !bytes.empty()) {
    const ssize_t wrote = write(fd_, bytes.data(), bytes.size());
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(wrote));
  }
}

}  // namespace toblix::tncsim
