// The in-memory file system the feature tests stand on: its files behave as files, and every
// injected fault reaches the caller as its DOS code.
#include "support/fake_file_system.hpp"

#include <gtest/gtest.h>

#include <array>

namespace toblix::testing {
namespace {

namespace dos = config::dos;

// Views the characters as bytes without copying them, so the span is good only while they live;
// the string literals passed in this file last for the whole run.
std::span<const std::uint8_t> Bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Appends to out without clearing it, and hands back the first fault code with the earlier bytes
// kept. The buffer is small so that a short text needs several reads: the 11 bytes of "hello
// world" come as 3, 3, 3 and 2, and then a count of 0 marks the end.
int ReadAll(config::File& file, std::string& out) {
  std::array<std::uint8_t, 3> buffer{};
  for (;;) {
    std::size_t count = 0;
    if (int code = file.Read(buffer, count)) return code;
    if (count == 0) return 0;
    // Only the first count bytes are new; after a short read the rest of the buffer still holds
    // the previous one.
    out.append(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(count));
  }
}

TEST(FakeFileSystem, FilesReadWriteAppendAndClose) {
  FakeFileSystem fs;
  std::unique_ptr<config::File> file;
  ASSERT_EQ(fs.Create("A.TXT", file), 0);
  ASSERT_EQ(file->Write(Bytes("hello")), 0);
  EXPECT_TRUE(fs.IsOpen("A.TXT"));
  EXPECT_EQ(file->Close(), 0);
  EXPECT_EQ(fs.OpenFiles(), 0);

  ASSERT_EQ(fs.OpenForAppend("A.TXT", file), 0);
  ASSERT_EQ(file->Write(Bytes(" world")), 0);
  std::int64_t size = 0;
  EXPECT_EQ(file->Size(size), 0);
  // Appending goes on from the 5 bytes of "hello", so the 6 of " world" make 11.
  EXPECT_EQ(size, 11);
  file.reset();  // the destructor closes too
  EXPECT_EQ(fs.OpenFiles(), 0);

  std::string text;
  ASSERT_EQ(fs.OpenForRead("A.TXT", file), 0);
  EXPECT_EQ(ReadAll(*file, text), 0);
  EXPECT_EQ(text, "hello world");
  EXPECT_EQ(file->Write(Bytes("x")), dos::kAccessDenied);

  // Creating over an existing name succeeds and empties the file.
  ASSERT_EQ(fs.Create("A.TXT", file), 0);
  EXPECT_EQ(fs.files["A.TXT"], "");
}

TEST(FakeFileSystem, MissingNamesAndFolders) {
  FakeFileSystem fs;
  fs.folders.insert("SUB");
  std::unique_ptr<config::File> file;
  std::string contents;
  EXPECT_EQ(fs.OpenForRead("NONE.TXT", file), dos::kFileNotFound);
  // The folder is judged before the file: NODIR is not in folders, so the code is path not found,
  // while a missing name in the known SUB gives file not found.
  EXPECT_EQ(fs.OpenForRead("NODIR/A.TXT", file), dos::kPathNotFound);
  EXPECT_EQ(fs.Create("NODIR/A.TXT", file), dos::kPathNotFound);
  EXPECT_EQ(fs.ReadWhole("SUB/A.TXT", contents), dos::kFileNotFound);
  // A folder's name is known but cannot be opened as a file, and Exists below answers false for
  // it.
  EXPECT_EQ(fs.OpenForRead("SUB", file), dos::kAccessDenied);
  EXPECT_EQ(fs.Delete("NONE.TXT"), dos::kFileNotFound);
  EXPECT_EQ(fs.Create("SUB/A.TXT", file), 0);
  EXPECT_TRUE(fs.Exists("SUB/A.TXT"));
  EXPECT_FALSE(fs.Exists("SUB"));
}

TEST(FakeFileSystem, CountedFaultsHitTheNthCallOrEveryOneAfter) {
  FakeFileSystem fs;
  // Calls are counted from 1, and without a third argument just that one call fails: the second
  // write here, while the third succeeds.
  fs.FailWrite(2, dos::kDiskWriteError);
  std::unique_ptr<config::File> file;
  ASSERT_EQ(fs.Create("CAP.TXT", file), 0);
  EXPECT_EQ(file->Write(Bytes("a")), 0);
  EXPECT_EQ(file->Write(Bytes("b")), dos::kDiskWriteError);
  EXPECT_EQ(file->Write(Bytes("c")), 0);
  EXPECT_EQ(fs.files["CAP.TXT"], "ac");  // the failed write left nothing

  fs.files["IN.TXT"] = "abcdefgh";
  // With true the fault stays on from the second read, so ReadWhole, as the third, meets it too.
  fs.FailRead(2, dos::kHardwareFailure, true);
  ASSERT_EQ(fs.OpenForRead("IN.TXT", file), 0);
  std::array<std::uint8_t, 3> buffer{};
  std::size_t count = 0;
  EXPECT_EQ(file->Read(buffer, count), 0);
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(file->Read(buffer, count), dos::kHardwareFailure);
  // A failed read sets count back from 3 to 0, so stale bytes in the buffer cannot be taken for
  // new ones.
  EXPECT_EQ(count, 0u);
  std::string contents;
  EXPECT_EQ(fs.ReadWhole("IN.TXT", contents), dos::kHardwareFailure);
  // Failed reads count as well, and handle reads share the counter with ReadWhole.
  EXPECT_EQ(fs.Reads(), 3);
}

TEST(FakeFileSystem, NamedFaultsGiveTheirCode) {
  FakeFileSystem fs;
  fs.files["OLD.CFG"] = "old";
  fs.FailOpen("OLD.CFG", dos::kDriveNotReady);
  fs.FailCreate("NEW.TXT", dos::kWriteProtected);
  fs.FailDelete("OLD.CFG", dos::kAccessDenied);
  fs.FailReplace("OLD.CFG", dos::kDiskWriteError);
  fs.FailClose("OUT.TXT", dos::kDiskWriteError);

  std::unique_ptr<config::File> file;
  std::string contents;
  EXPECT_EQ(fs.OpenForRead("OLD.CFG", file), dos::kDriveNotReady);
  EXPECT_EQ(fs.ReadWhole("OLD.CFG", contents), dos::kDriveNotReady);
  EXPECT_EQ(fs.Create("NEW.TXT", file), dos::kWriteProtected);
  // A create fault also reaches OpenForAppend when the name has no file yet.
  EXPECT_EQ(fs.OpenForAppend("NEW.TXT", file), dos::kWriteProtected);
  EXPECT_EQ(file, nullptr);
  EXPECT_EQ(fs.Delete("OLD.CFG"), dos::kAccessDenied);
  EXPECT_EQ(fs.ReplaceWhole("OLD.CFG", "new"), dos::kDiskWriteError);
  EXPECT_EQ(fs.files["OLD.CFG"], "old");  // a failed replace keeps the old file

  ASSERT_EQ(fs.Create("OUT.TXT", file), 0);
  EXPECT_EQ(file->Close(), dos::kDiskWriteError);
  // Close reports its fault but still gives up the handle.
  EXPECT_EQ(fs.OpenFiles(), 0);
}

}  // namespace
}  // namespace toblix::testing
