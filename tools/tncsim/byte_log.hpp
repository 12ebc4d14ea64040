// The raw record of every byte the host sent, appended to a file as it arrives and written
// straight through (no buffering), so a test can read it the moment the bytes are in.
#pragma once

#include <string>
#include <string_view>

namespace toblix::tncsim {

class ByteLog {
 public:
  ByteLog() = default;
  ~ByteLog();
  ByteLog(const ByteLog&) = delete;
  ByteLog& operator=(const ByteLog&) = delete;

  bool Open(const std::string& path, std::string& error);
  bool IsOpen() const { return fd_ >= 0; }
  void Append(std::string_view bytes);

 private:
  int fd_ = -1;
};

}  // namespace toblix::tncsim
