// The data files of every feature on a Linux file system. Only regular files are data files:
// a name that stands for a folder, a FIFO, a socket or a device is refused with "access
// denied" before it is opened, so it can neither block the program nor act on a device, and
// every descriptor is opened close-on-exec. Failures come back as DOS codes (dos_errno.hpp).
#pragma once

#include <functional>
#include <string>

#include "base/file_system.hpp"

namespace toblix::platform {

class PosixFileSystem : public config::FileSystem {
 public:
  // Gives the part of a temporary file's name that a stranger must not be able to guess.
  using TempNameSource = std::function<std::string()>;

  // Temporary names from the kernel's random source.
  PosixFileSystem();
  // Temporary names from `tempNames`, so a test knows where a stranger would plant a file.
  explicit PosixFileSystem(TempNameSource tempNames);

  int OpenForRead(std::string_view name, std::unique_ptr<config::File>& file) override;
  int Create(std::string_view name, std::unique_ptr<config::File>& file) override;
  int OpenForAppend(std::string_view name, std::unique_ptr<config::File>& file) override;
  int Delete(std::string_view name) override;
  // The new file is created exclusively beside the old one under a name no other user can
  // foresee (a name already taken, by a link or anything else, is never opened), gets the old
  // file's permissions, reaches the disk and is then renamed over the old file. A name that is
  // a symbolic link is replaced where the link points, so the link survives.
  int ReplaceWhole(std::string_view name, std::string_view contents) override;
  bool Exists(std::string_view name) override;
  config::NameKind KindOf(std::string_view name) override;
  int ReadWhole(std::string_view name, std::string& contents) override;

 private:
  TempNameSource tempNames_;
};

// Twelve letters and digits from the kernel's random source.
std::string RandomTempName();

}  // namespace toblix::platform
