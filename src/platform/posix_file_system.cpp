// Data files on Linux, named in code page 437 as typed and kept under UTF-8 names. Each open
// first looks at what the name stands for and refuses anything but a regular file; the open
// itself is non-blocking, and the descriptor's kind is checked again, so a name swapped for a
// FIFO in between still cannot hang the program.
#include "platform/posix_file_system.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>

#include "platform/cp437.hpp"
#include "platform/dos_errno.hpp"

namespace toblix::platform {
namespace {

namespace dos = config::dos;
using config::IoDirection;

// A taken temporary name is tried again with a fresh one this often before the replace fails.
constexpr int kTempNameAttempts = 100;
// The longest chain of symbolic links followed to the file a replace writes.
constexpr int kMaxLinkHops = 40;

int ErrnoCode(int err, IoDirection direction, std::string_view name) {
  return DosErrorFromErrno(err, direction, std::filesystem::path(name));
}

// Closes a descriptor on every way out of a function unless it is handed on.
class UniqueFd {
 public:
  explicit UniqueFd(int fd = -1) : fd_(fd) {}
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int Get() const { return fd_; }
  void Reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Closes now; 0 or the errno of the close.
  int Close() {
    const int fd = Release();
    return ::close(fd) == 0 ? 0 : errno;
  }

 private:
  int fd_;
};

int WriteAll(int fd, std::string_view bytes, std::size_t& written) {
  written = 0;
  while (written < bytes.size()) {
    const ssize_t put = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return errno;
    written += static_cast<std::size_t>(put);
  }
  return 0;
}

int WriteAll(int fd, std::string_view bytes) {
  std::size_t written = 0;
  return WriteAll(fd, bytes, written);
}

class PosixFile : public config::File {
 public:
  explicit PosixFile(int fd) : fd_(fd) {}
  ~PosixFile() override {
    if (fd_ >= 0) ::close(fd_);
  }

  int Read(std::span<std::uint8_t> buffer, std::size_t& count) override {
    count = 0;
    if (fd_ < 0) return dos::kInvalidHandle;
    for (;;) {
      const ssize_t got = ::read(fd_, buffer.data(), buffer.size());
      if (got >= 0) {
        count = static_cast<std::size_t>(got);
        return 0;
      }
      if (errno != EINTR) return DosErrorFromErrno(errno, IoDirection::kRead);
    }
  }

  int Write(std::span<const std::uint8_t> bytes, std::size_t& written) override {
    written = 0;
    if (fd_ < 0) return dos::kInvalidHandle;
    written_ = true;
    const int err =
        WriteAll(fd_, {reinterpret_cast<const char*>(bytes.data()), bytes.size()}, written);
    return err == 0 ? 0 : DosErrorFromErrno(err, IoDirection::kWrite);
  }

  int Size(std::int64_t& size) override {
    if (fd_ < 0) return dos::kInvalidHandle;
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return DosErrorFromErrno(errno, IoDirection::kRead);
    size = st.st_size;
    return 0;
  }

  // A file written to is flushed to the disk first, so a fault the disk reports late (a full
  // quota on a network file system, a failing drive) is still the caller's to see.
  int Close() override {
    if (fd_ < 0) return dos::kInvalidHandle;
    const int fd = fd_;
    fd_ = -1;
    int err = (written_ && ::fsync(fd) != 0) ? errno : 0;
    if (::close(fd) != 0 && err == 0 && errno != EINTR) err = errno;
    if (err == 0) return 0;
    return DosErrorFromErrno(err, written_ ? IoDirection::kWrite : IoDirection::kRead);
  }

 private:
  int fd_;
  bool written_ = false;
};

// 0 when the name is missing or a regular file; "access denied" for anything else.
int RefuseSpecial(const std::string& name) {
  struct stat st {};
  if (::stat(name.c_str(), &st) != 0) return 0;  // the open reports what is wrong
  return S_ISREG(st.st_mode) ? 0 : dos::kAccessDenied;
}

// Opens a data file: 0 with `fd` set, or the DOS code of the failure.
int OpenData(std::string_view name, int flags, UniqueFd& fd) {
  const std::string path(name);
  const IoDirection direction =
      (flags & O_ACCMODE) == O_RDONLY ? IoDirection::kRead : IoDirection::kWrite;
  if (const int refused = RefuseSpecial(path)) return refused;
  UniqueFd opened(::open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666));
  if (opened.Get() < 0) return ErrnoCode(errno, direction, name);
  struct stat st {};
  if (::fstat(opened.Get(), &st) != 0) return ErrnoCode(errno, direction, name);
  if (!S_ISREG(st.st_mode)) return dos::kAccessDenied;
  // Reads and writes of a regular file wait for the disk as they should.
  const int status = ::fcntl(opened.Get(), F_GETFL);
  if (status < 0 || ::fcntl(opened.Get(), F_SETFL, status & ~O_NONBLOCK) != 0) {
    return ErrnoCode(errno, direction, name);
  }
  fd.Reset(opened.Release());
  return 0;
}

int OpenFile(std::string_view name, int flags, std::unique_ptr<config::File>& file) {
  UniqueFd fd;
  if (const int code = OpenData(name, flags, fd)) return code;
  file = std::make_unique<PosixFile>(fd.Release());
  return 0;
}

// The file a name finally stands for, through any symbolic links: 0, or ELOOP for a chain of
// links that does not end (which must not be replaced by a file of its own).
int FollowLinks(std::string& file) {
  for (int hop = 0; hop <= kMaxLinkHops; ++hop) {
    char target[4096];
    const ssize_t length = ::readlink(file.c_str(), target, sizeof target);
    if (length < 0) return 0;  // not a link: this is the file
    if (static_cast<std::size_t>(length) >= sizeof target) return ENAMETOOLONG;
    const std::string link(target, static_cast<std::size_t>(length));
    if (link.front() == '/') {
      file = link;
    } else {
      const std::size_t slash = file.rfind('/');
      file = slash == std::string::npos ? link : file.substr(0, slash + 1) + link;
    }
  }
  return ELOOP;
}

std::string FolderOf(const std::string& file) {
  const std::size_t slash = file.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : file.substr(0, slash);
}

// Creates the temporary file beside `target`; on success `temp` holds its name.
int CreateTemp(const std::string& target, const PosixFileSystem::TempNameSource& names,
               std::string& temp, UniqueFd& fd) {
  int err = EEXIST;
  for (int attempt = 0; attempt < kTempNameAttempts && err == EEXIST; ++attempt) {
    temp = target + "." + names();
    const int opened =
        ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (opened >= 0) {
      fd.Reset(opened);
      return 0;
    }
    err = errno;
  }
  return err;
}

// Writes the new file and renames it over `target`: 0 or the errno of the step that failed,
// with the temporary file removed again.
int WriteAndRename(const std::string& target, std::string_view contents,
                   const PosixFileSystem::TempNameSource& names) {
  struct stat old {};
  const bool hadOld = ::stat(target.c_str(), &old) == 0;
  std::string temp;
  UniqueFd fd;
  if (const int err = CreateTemp(target, names, temp, fd); err != 0) return err;
  if (hadOld) {
    ::fchmod(fd.Get(), old.st_mode & 07777);
    // Keeping the owner works only for a privileged user; failing to is harmless.
    if (::fchown(fd.Get(), old.st_uid, old.st_gid) != 0) {
    }
  }
  int err = WriteAll(fd.Get(), contents);
  if (err == 0 && ::fsync(fd.Get()) != 0) err = errno;
  const int closeErr = fd.Close();
  if (err == 0) err = closeErr;
  if (err == 0 && ::rename(temp.c_str(), target.c_str()) != 0) err = errno;
  if (err != 0) {
    ::unlink(temp.c_str());
    return err;
  }
  // The rename reaches the disk with its folder; failing here loses only durability.
  UniqueFd folder(::open(FolderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.Get() >= 0) ::fsync(folder.Get());
  return 0;
}

}  // namespace

std::string RandomTempName() {
  static constexpr char kLetters[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::uint8_t random[12] = {};
  if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
    // Without the kernel's source the name is still unlikely; the exclusive create keeps it
    // safe either way.
    auto seed = static_cast<std::uint64_t>(
        std::chrono::steady_clock::now().time_since_epoch().count() ^ ::getpid());
    for (std::uint8_t& byte : random) {
      seed = seed * 6364136223846793005u + 1442695040888963407u;
      byte = static_cast<std::uint8_t>(seed >> 56);
    }
  }
  std::string name;
  for (std::uint8_t byte : random)
    name += kLetters[byte % (sizeof kLetters - 1)];
  return name;
}

PosixFileSystem::PosixFileSystem() : PosixFileSystem(RandomTempName) {}

PosixFileSystem::PosixFileSystem(TempNameSource tempNames) : tempNames_(std::move(tempNames)) {}

// Names come as the operator typed them, in code page 437; on the disk they are UTF-8.
int PosixFileSystem::OpenForRead(std::string_view typed, std::unique_ptr<config::File>& file) {
  return OpenFile(Cp437PathToUtf8(typed), O_RDONLY, file);
}

int PosixFileSystem::Create(std::string_view typed, std::unique_ptr<config::File>& file) {
  const std::string name = Cp437PathToUtf8(typed);
  UniqueFd fd;
  if (const int code = OpenData(name, O_WRONLY | O_CREAT, fd)) return code;
  // Emptied only once it is known to be a regular file.
  if (::ftruncate(fd.Get(), 0) != 0) return ErrnoCode(errno, IoDirection::kWrite, name);
  file = std::make_unique<PosixFile>(fd.Release());
  return 0;
}

int PosixFileSystem::OpenForAppend(std::string_view typed, std::unique_ptr<config::File>& file) {
  return OpenFile(Cp437PathToUtf8(typed), O_WRONLY | O_CREAT | O_APPEND, file);
}

int PosixFileSystem::Delete(std::string_view typed) {
  const std::string path = Cp437PathToUtf8(typed);
  const std::string_view name = path;
  if (::unlink(path.c_str()) == 0) return 0;
  // Deleting a file that is not there is "file not found", as when reading it.
  const int err = errno;
  return ErrnoCode(err, err == ENOENT ? IoDirection::kRead : IoDirection::kWrite, name);
}

int PosixFileSystem::ReplaceWhole(std::string_view typed, std::string_view contents) {
  const std::string name = Cp437PathToUtf8(typed);
  std::string target = name;
  if (const int err = FollowLinks(target)) return ErrnoCode(err, IoDirection::kWrite, name);
  if (const int refused = RefuseSpecial(target)) return refused;
  const int err = WriteAndRename(target, contents, tempNames_);
  return err == 0 ? 0 : ErrnoCode(err, IoDirection::kWrite, target);
}

bool PosixFileSystem::Exists(std::string_view typed) {
  struct stat st {};
  return ::stat(Cp437PathToUtf8(typed).c_str(), &st) == 0;
}

config::NameKind PosixFileSystem::KindOf(std::string_view name) {
  struct stat st {};
  if (::stat(std::string(name).c_str(), &st) != 0) return config::NameKind::kNothing;
  if (S_ISREG(st.st_mode)) return config::NameKind::kFile;
  return S_ISDIR(st.st_mode) ? config::NameKind::kFolder : config::NameKind::kOther;
}

int PosixFileSystem::ReadWhole(std::string_view name, std::string& contents) {
  std::unique_ptr<config::File> file;
  if (const int code = OpenForRead(name, file)) return code;
  std::string bytes;
  std::uint8_t buffer[8192];
  for (;;) {
    std::size_t count = 0;
    if (const int code = file->Read(buffer, count)) return code;
    if (count == 0) break;
    bytes.append(reinterpret_cast<const char*>(buffer), count);
  }
  if (const int code = file->Close()) return code;
  contents = std::move(bytes);
  return 0;
}

}  // namespace toblix::platform
