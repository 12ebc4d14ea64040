// Data files on a real disk, each test in its own scratch folder. Faults a root user cannot be
// refused (permissions, a full disk) are made in a child process, with lowered privileges or a
// file-size limit, so the test's own files stay.
#include "platform/posix_file_system.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "config/settings_file.hpp"

namespace toblix::platform {
namespace {

namespace fs = std::filesystem;
using config::IoDirection;
using config::LoadResult;
using config::Settings;

std::string ReadBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const fs::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary) << bytes;
}

std::span<const std::uint8_t> Bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Runs body in a child process and gives its exit status, or -1 when it did not exit.
int RunInChild(const std::function<int()>& body) {
  const pid_t pid = fork();
  if (pid == 0) _exit(body());
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// Lowers the file-size limit so that writes beyond `bytes` fail as on a full disk, for root too.
bool LimitFileSize(rlim_t bytes) {
  signal(SIGXFSZ, SIG_IGN);
  const rlimit limit{bytes, bytes};
  return setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

constexpr int kCannotDropPrivileges = 77;

const std::string kCustomFile =
    "3\r\n2\r\n9600\r\nE\r\n7\r\n2\r\n"
    "4\r\n5\r\n6\r\n7\r\n3\r\n9\r\n10\r\n11\r\n12\r\n13\r\n2\r\n14\r\n15\r\n1\r\n2\r\n3\r\n4\r\n"
    "5\r\n1\r\n80\r\n60\r\n";

class PosixFileSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static int counter = 0;
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::temp_directory_path() / ("toblix-fs-" + std::to_string(getpid()) + "-" +
                                        test->name() + "-" + std::to_string(++counter));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    file_ = (dir_ / "toblix.cfg").string();
  }
  void TearDown() override {
    std::error_code ec;
    fs::permissions(file_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(dir_, ec);
  }

  std::set<std::string> Entries() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_))
      names.insert(entry.path().filename().string());
    return names;
  }

  fs::path dir_;
  std::string file_;
  PosixFileSystem files_;
};

TEST_F(PosixFileSystemTest, FilesReadWriteAppendDeleteAndExist) {
  std::unique_ptr<config::File> file;
  ASSERT_EQ(files_.Create(file_, file), 0);
  EXPECT_EQ(file->Write(Bytes("hello ")), 0);
  EXPECT_EQ(file->Close(), 0);
  ASSERT_EQ(files_.OpenForAppend(file_, file), 0);
  EXPECT_EQ(file->Write(Bytes("world")), 0);
  std::int64_t size = 0;
  EXPECT_EQ(file->Size(size), 0);
  EXPECT_EQ(size, 11);
  file.reset();  // closing by the destructor gives the descriptor back too
  std::string text;
  EXPECT_EQ(files_.ReadWhole(file_, text), 0);
  EXPECT_EQ(text, "hello world");

  ASSERT_EQ(files_.Create(file_, file), 0);  // an existing file is emptied
  EXPECT_EQ(file->Close(), 0);
  EXPECT_EQ(ReadBytes(file_), "");
  EXPECT_EQ(file->Close(), config::dos::kInvalidHandle);

  EXPECT_TRUE(files_.Exists(file_));
  EXPECT_EQ(files_.Delete(file_), 0);
  EXPECT_FALSE(files_.Exists(file_));
  EXPECT_EQ(files_.Delete(file_), 2);
  EXPECT_EQ(files_.Delete((dir_ / "gone" / "x").string()), 3);
  EXPECT_EQ(files_.OpenForRead(file_, file), 2);
  EXPECT_EQ(files_.Create((dir_ / "gone" / "x").string(), file), 3);
}

// Only regular files are data files: nothing else is opened, and nothing blocks.
// A name is typed in code page 437 and lives on the disk in UTF-8, both ways: a file made
// from the keyboard has the name the operator sees, and one named elsewhere can be opened.
TEST_F(PosixFileSystemTest, TypedNamesAreUtf8OnTheDisk) {
  std::unique_ptr<config::File> file;
  const std::string typed = (dir_ / "na\x8bve.log").string();  // 8Bh is the PC's i-diaeresis
  ASSERT_EQ(files_.Create(typed, file), 0);
  EXPECT_EQ(file->Write(Bytes("x")), 0);
  EXPECT_EQ(file->Close(), 0);
  EXPECT_TRUE(Entries().contains("na\xc3\xafve.log"));
  EXPECT_TRUE(files_.Exists(typed));

  WriteBytes(dir_ / "caf\xc3\xa9 \xe2\x96\x91.txt", "kept");  // the PC's 82h and B0h
  std::string text;
  EXPECT_EQ(files_.ReadWhole((dir_ / "caf\x82 \xb0.txt").string(), text), 0);
  EXPECT_EQ(text, "kept");
  EXPECT_EQ(files_.Delete(typed), 0);
  EXPECT_FALSE(Entries().contains("na\xc3\xafve.log"));
}

TEST_F(PosixFileSystemTest, AnythingButARegularFileIsRefusedWithoutBlocking) {
  const std::string fifo = (dir_ / "fifo").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string folder = (dir_ / "folder").string();
  fs::create_directory(folder);
  const std::string device = (dir_ / "device").string();
  fs::create_symlink("/dev/null", device);
  for (const std::string& name : {fifo, folder, device}) {
    SCOPED_TRACE(name);
    std::unique_ptr<config::File> file;
    EXPECT_EQ(files_.OpenForRead(name, file), 5);
    EXPECT_EQ(files_.Create(name, file), 5);
    EXPECT_EQ(files_.OpenForAppend(name, file), 5);
    EXPECT_EQ(files_.ReplaceWhole(name, "x"), 5);
    EXPECT_EQ(file, nullptr);
  }
  EXPECT_TRUE(fs::is_fifo(fifo));
  EXPECT_TRUE(fs::is_symlink(device));
  EXPECT_EQ(Entries(), (std::set<std::string>{"device", "fifo", "folder"}));
}

TEST_F(PosixFileSystemTest, ConfigurationThatCannotBeOpenedIsFatalAndNothingIsCreated) {
  struct Case {
    const char* name;
    std::function<fs::path(const fs::path& dir)> make;  // gives the path to load
    int code;
    IoDirection direction;
  };
  const Case cases[] = {
      {"a folder",
       [](const fs::path& dir) {
         fs::create_directory(dir / "toblix.cfg");
         return dir / "toblix.cfg";
       },
       5, IoDirection::kRead},
      {"a FIFO",
       [](const fs::path& dir) {
         mkfifo((dir / "toblix.cfg").c_str(), 0600);
         return dir / "toblix.cfg";
       },
       5, IoDirection::kRead},
      {"a file used as a folder",
       [](const fs::path& dir) {
         WriteBytes(dir / "plain", "1\r\n");
         return dir / "plain" / "toblix.cfg";
       },
       3, IoDirection::kWrite},
      {"a loop of symbolic links",
       [](const fs::path& dir) {
         fs::create_symlink("b.cfg", dir / "a.cfg");
         fs::create_symlink("a.cfg", dir / "b.cfg");
         return dir / "a.cfg";
       },
       3, IoDirection::kWrite},
      {"a missing folder", [](const fs::path& dir) { return dir / "gone" / "toblix.cfg"; }, 3,
       IoDirection::kWrite},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    const fs::path target = c.make(dir_);
    const std::set<std::string> before = Entries();
    Settings s;
    const LoadResult r = config::LoadSettings(files_, target.string(), true, s);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.errorCode, c.code);
    EXPECT_EQ(r.direction, c.direction);
    EXPECT_EQ(Entries(), before) << "nothing may be created or replaced";
  }
}

// The operator's file exists but may not be read: it must not be replaced by the defaults,
// though the folder would allow it.
TEST_F(PosixFileSystemTest, UnreadableConfigurationIsNotOverwritten) {
  WriteBytes(file_, kCustomFile);
  fs::permissions(file_, fs::perms::none);
  fs::permissions(dir_, fs::perms::all);
  const int status = RunInChild([this] {
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) {
      return kCannotDropPrivileges;
    }
    PosixFileSystem files;
    Settings s;
    LoadResult r = config::LoadSettings(files, file_, true, s);
    return (!r.ok && r.errorCode == 5 && r.direction == IoDirection::kRead) ? 0 : 1;
  });
  if (status == kCannotDropPrivileges) GTEST_SKIP() << "cannot run as an unprivileged user";
  EXPECT_EQ(status, 0) << "expected the fatal report with code 5";
  EXPECT_EQ(ReadBytes(file_), kCustomFile);
  EXPECT_EQ(Entries(), std::set<std::string>{"toblix.cfg"});
}

TEST_F(PosixFileSystemTest, ReplaceKeepsPermissionsAndFollowsASymbolicLink) {
  WriteBytes(file_, kCustomFile);
  fs::permissions(file_, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  ASSERT_EQ(files_.ReplaceWhole(file_, "new"), 0);
  EXPECT_EQ(ReadBytes(file_), "new");
  EXPECT_EQ(fs::status(file_).permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(Entries(), std::set<std::string>{"toblix.cfg"});

  const fs::path link = dir_ / "link.cfg";
  fs::create_symlink("toblix.cfg", link);
  ASSERT_EQ(files_.ReplaceWhole(link.string(), "through"), 0);
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(ReadBytes(file_), "through");
}

TEST_F(PosixFileSystemTest, DiskFullLeavesTheOldFileWholeAndNoTemporaryFile) {
  WriteBytes(file_, kCustomFile);
  const int status = RunInChild([this] {
    if (!LimitFileSize(64)) return 2;
    PosixFileSystem files;
    return files.ReplaceWhole(file_, std::string(200, 'x'));
  });
  EXPECT_EQ(status, 101);
  EXPECT_EQ(ReadBytes(file_), kCustomFile);
  EXPECT_EQ(Entries(), std::set<std::string>{"toblix.cfg"});
}

// A received or captured file that meets a full disk says so with the disk-full code.
TEST_F(PosixFileSystemTest, AWriteToAFullDiskIs101) {
  const int status = RunInChild([this] {
    if (!LimitFileSize(100)) return 2;
    PosixFileSystem files;
    std::unique_ptr<config::File> file;
    if (files.Create(file_, file) != 0) return 3;
    if (file->Write(Bytes(std::string(64, 'x'))) != 0) return 4;
    return file->Write(Bytes(std::string(64, 'y')));
  });
  EXPECT_EQ(status, 101);
}

TEST_F(PosixFileSystemTest, DefaultConfigurationUnderAZeroSizeLimitIsFatal101) {
  const int status = RunInChild([this] {
    if (!LimitFileSize(0)) return 2;
    PosixFileSystem files;
    Settings s;
    const LoadResult r = config::LoadSettings(files, file_, true, s);
    return r.ok ? 0 : r.errorCode;
  });
  EXPECT_EQ(status, 101);
  EXPECT_TRUE(Entries().empty()) << "no temporary file left behind";
}

// A stranger who plants a file, a hard link or a symbolic link at a name the temporary file
// may take must never get the new contents written through it.
TEST_F(PosixFileSystemTest, PlantedFilesAtTemporaryNamesAreNeverWrittenThrough) {
  const std::vector<std::string> names = {"n1", "n2", "n3"};
  std::size_t next = 0;
  PosixFileSystem files([&] { return names[next++ % names.size()]; });
  const fs::path victim = dir_ / "victim";
  WriteBytes(victim, "victim");
  WriteBytes(file_, "old");
  fs::create_hard_link(victim, file_ + ".n1");
  fs::create_symlink(victim, file_ + ".n2");

  ASSERT_EQ(files.ReplaceWhole(file_, "new"), 0);
  EXPECT_EQ(ReadBytes(file_), "new");
  EXPECT_EQ(ReadBytes(victim), "victim");
  EXPECT_FALSE(fs::exists(file_ + ".n3"));

  // Every name the source can give is taken: the replace fails and writes nothing anywhere.
  fs::create_hard_link(victim, file_ + ".n3");
  EXPECT_EQ(files.ReplaceWhole(file_, "newer"), config::dos::kFileExists);
  EXPECT_EQ(ReadBytes(file_), "new");
  EXPECT_EQ(ReadBytes(victim), "victim");
  EXPECT_TRUE(fs::is_symlink(file_ + ".n2"));
}

TEST(RandomTempName, IsTwelveLettersOrDigitsAndNeverTheSameTwice) {
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    const std::string name = RandomTempName();
    ASSERT_EQ(name.size(), 12u);
    for (char c : name)
      EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << name;
    seen.insert(name);
  }
  EXPECT_EQ(seen.size(), 100u);
}

}  // namespace
}  // namespace toblix::platform
