// The errno-to-DOS mapping: the codes the disk-fault messages and the file-name prompts tell
// apart must come out of the faults that cause them on Linux.
#include "platform/dos_errno.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

namespace toblix::platform {

using config::IoDirection;
namespace {

TEST(DosErrorFromErrno, FaultsTheProgramTellsApart) {
  struct Case {
    int err;
    int readCode;
    int writeCode;
  };
  const Case cases[] = {
      {ENOENT, 2, 3},     {ENOTDIR, 3, 3},    {EACCES, 5, 5},
      {EPERM, 5, 5},      {EISDIR, 5, 5},     {EROFS, 150, 150},
      {ENXIO, 152, 152},  {ENODEV, 152, 152}, {EIO, 162, 162},
      {ENOSPC, 101, 101}, {EDQUOT, 101, 101}, {EFBIG, 101, 101},
      {EMFILE, 4, 4},     {EBADF, 6, 6},      {ENOMEDIUM, 152, 152},
      {0x7fff, 100, 101},  // unknown: plain disk error
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DosErrorFromErrno(c.err, IoDirection::kRead), c.readCode) << "errno " << c.err;
    EXPECT_EQ(DosErrorFromErrno(c.err, IoDirection::kWrite), c.writeCode) << "errno " << c.err;
  }
}

// The real fault, not only the table: a write to /dev/full fails as a full disk does.
TEST(DosErrorFromErrno, AFullDeviceIsTheFullDisk) {
  const int fd = open("/dev/full", O_WRONLY | O_CLOEXEC);
  if (fd < 0) GTEST_SKIP() << "no /dev/full";
  const char byte = 'x';
  const ssize_t wrote = write(fd, &byte, 1);
  const int err = errno;
  close(fd);
  ASSERT_LT(wrote, 0);
  EXPECT_EQ(DosErrorFromErrno(err, IoDirection::kWrite), 101);
}

TEST(DosErrorFromErrno, MissingFileInAMissingFolderIsPathNotFound) {
  const std::filesystem::path here = std::filesystem::temp_directory_path() / "no-such-file.cfg";
  const std::filesystem::path nowhere =
      std::filesystem::temp_directory_path() / "no-such-folder-for-toblix" / "file.cfg";
  EXPECT_EQ(DosErrorFromErrno(ENOENT, IoDirection::kRead, here), 2);
  EXPECT_EQ(DosErrorFromErrno(ENOENT, IoDirection::kRead, "plain-name.cfg"), 2);
  EXPECT_EQ(DosErrorFromErrno(ENOENT, IoDirection::kRead, nowhere), 3);
  EXPECT_EQ(DosErrorFromErrno(EACCES, IoDirection::kRead, nowhere), 5);
}

}  // namespace
}  // namespace toblix::platform
