// LoadSettings, SaveSettings and the default file on a real disk, each test in its own
// temporary folder. Faults a root user cannot be refused (permissions, a full disk) are made in
// a child process, with lowered privileges or a file-size limit, so the test's own files stay.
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

#include "config/settings_file.hpp"

namespace toblix::config {
namespace {

namespace fs = std::filesystem;

std::string ReadBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const fs::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary) << bytes;
}

// Runs body in a child process and gives its exit status, or -1 when it did not exit.
int RunInChild(const std::function<int()>& body) {
  const pid_t pid = fork();
  if (pid == 0) _exit(body());
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

constexpr int kCannotDropPrivileges = 77;

class SettingsFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static int counter = 0;
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::temp_directory_path() / ("toblix-cfg-" + std::to_string(getpid()) + "-" +
                                        test->name() + "-" + std::to_string(++counter));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    file_ = dir_ / "toblix.cfg";
  }
  void TearDown() override {
    std::error_code ec;
    fs::permissions(file_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(dir_, ec);
  }

  std::set<std::string> Entries() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }

  fs::path dir_;
  fs::path file_;
};

const std::string kCustomFile =
    "3\r\n2\r\n9600\r\nE\r\n7\r\n2\r\n"
    "4\r\n5\r\n6\r\n7\r\n3\r\n9\r\n10\r\n11\r\n12\r\n13\r\n2\r\n14\r\n15\r\n1\r\n2\r\n3\r\n4\r\n"
    "5\r\n1\r\n80\r\n60\r\n";

TEST_F(SettingsFileTest, FirstStartWritesTheDefaultFormForTheDisplay) {
  for (bool colour : {true, false}) {
    fs::remove(file_);
    Settings s;
    s.TncType = 9;
    LoadResult r = LoadSettings(file_, colour, s);
    ASSERT_TRUE(r.ok) << FormatRuntimeError(r, file_);
    EXPECT_EQ(s, DefaultSettings(colour));
    EXPECT_EQ(ReadBytes(file_), FormatSettingsFile(DefaultSettings(colour), FileForm::kDefault));
    EXPECT_EQ(Entries(), std::set<std::string>{"toblix.cfg"});
  }
}

TEST_F(SettingsFileTest, MonochromeDefaultFileReadsBackOnAColourDisplay) {
  Settings s;
  ASSERT_TRUE(LoadSettings(file_, false, s).ok);
  Settings later;
  ASSERT_TRUE(LoadSettings(file_, true, later).ok);
  EXPECT_EQ(later, DefaultSettings(false));
}

TEST_F(SettingsFileTest, ExistingFileIsReadAndLeftAsItIs) {
  WriteBytes(file_, kCustomFile);
  Settings s;
  ASSERT_TRUE(LoadSettings(file_, true, s).ok);
  EXPECT_EQ(s.TncType, 3);
  EXPECT_EQ(s.Baud, 9600);
  EXPECT_EQ(s.BackgroundColour, 4);
  EXPECT_EQ(s.LinesPerPage, 60);
  EXPECT_EQ(ReadBytes(file_), kCustomFile);
}

TEST_F(SettingsFileTest, InvalidNumberIsFatal106AndTheFileStays) {
  const std::string bytes = "1\r\n1\r\n12O0\r\n";
  WriteBytes(file_, bytes);
  Settings s;
  LoadResult r = LoadSettings(file_, true, s);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.errorCode, 106);
  EXPECT_EQ(FormatRuntimeError(r, "toblix.cfg").rfind("Runtime error 106 ", 0), 0u);
  EXPECT_EQ(ReadBytes(file_), bytes);
}

TEST_F(SettingsFileTest, FileThatWillNotOpenOrReadIsFatalWithItsDosCode) {
  struct Case {
    const char* name;
    std::function<fs::path(const fs::path& dir)> make;  // gives the path to load
    int code;
    IoDirection direction;
  };
  const Case cases[] = {
      {"the name is a folder",
       [](const fs::path& dir) {
         fs::create_directory(dir / "toblix.cfg");
         return dir / "toblix.cfg";
       },
       5, IoDirection::kRead},
      {"a file used as a folder",
       [](const fs::path& dir) {
         WriteBytes(dir / "plain", "1\r\n");
         return dir / "plain" / "toblix.cfg";
       },
       3, IoDirection::kRead},
      {"a loop of symbolic links",
       [](const fs::path& dir) {
         fs::create_symlink("b.cfg", dir / "a.cfg");
         fs::create_symlink("a.cfg", dir / "b.cfg");
         return dir / "a.cfg";
       },
       3, IoDirection::kRead},
      {"the folder is missing, so the default cannot be created",
       [](const fs::path& dir) { return dir / "gone" / "toblix.cfg"; }, 3, IoDirection::kWrite},
  };
  for (const Case& c : cases) {
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    const fs::path target = c.make(dir_);
    const std::set<std::string> before = Entries();
    Settings s;
    const Settings untouched = s;
    LoadResult r = LoadSettings(target, true, s);
    EXPECT_FALSE(r.ok) << c.name;
    EXPECT_EQ(r.errorCode, c.code) << c.name;
    EXPECT_EQ(r.direction, c.direction) << c.name;
    EXPECT_NE(r.osError, 0) << c.name;
    EXPECT_EQ(
        FormatRuntimeError(r, target).rfind("Runtime error " + std::to_string(c.code) + " ", 0), 0u)
        << c.name;
    EXPECT_EQ(s, untouched) << c.name;
    EXPECT_EQ(Entries(), before) << c.name << ": nothing may be created or replaced";
  }
}

// The operator's file exists but may not be read: it must not be replaced by the defaults,
// though the folder would allow it.
TEST_F(SettingsFileTest, UnreadableFileIsNotOverwritten) {
  WriteBytes(file_, kCustomFile);
  fs::permissions(file_, fs::perms::none);
  fs::permissions(dir_, fs::perms::all);
  const int status = RunInChild([this] {
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) {
      return kCannotDropPrivileges;
    }
    Settings s;
    LoadResult r = LoadSettings(file_, true, s);
    return (!r.ok && r.errorCode == 5 && r.direction == IoDirection::kRead) ? 0 : 1;
  });
  if (status == kCannotDropPrivileges) GTEST_SKIP() << "cannot run as an unprivileged user";
  EXPECT_EQ(status, 0) << "expected the fatal report with code 5";
  EXPECT_EQ(ReadBytes(file_), kCustomFile);
  EXPECT_EQ(Entries(), std::set<std::string>{"toblix.cfg"});
}

TEST_F(SettingsFileTest, SaveWritesTheSaveFormAndReadsBack) {
  Settings s = DefaultSettings(true);
  s.TncType = 4;
  s.Baud = 4800;
  s.Parity = 'E';
  s.MenuBackgroundColour = 3;
  s.NonSelectableColour = 9;
  s.PaperSize = 132;
  ASSERT_TRUE(SaveSettings(file_, s));
  const std::string text = ReadBytes(file_);
  EXPECT_EQ(text, FormatSettingsFile(s, FileForm::kSave));
  EXPECT_NE(text.find("\r\n3\t{MenuBackgroundColour}\r\n"), std::string::npos);
  EXPECT_NE(text.find("\r\n9\t{NonSelectableColour}\r\n"), std::string::npos);
  Settings back;
  ASSERT_TRUE(LoadSettings(file_, true, back).ok);
  EXPECT_EQ(back, s);
}

TEST_F(SettingsFileTest, MonochromeSaveWritesTheColoursInMemory) {
  WriteBytes(file_, kCustomFile);
  Settings s;
  ASSERT_TRUE(LoadSettings(file_, false, s).ok);
  ASSERT_TRUE(SaveSettings(file_, s));
  Settings back;
  ASSERT_TRUE(LoadSettings(file_, true, back).ok);
  Settings expected = DefaultSettings(false);
  expected.TncType = 3;
  expected.Port = 2;
  expected.Baud = 9600;
  expected.Parity = 'E';
  expected.Wordsize = 7;
  expected.Stopbit = 2;
  EXPECT_EQ(back, expected);
}

TEST_F(SettingsFileTest, SaveReplacesTheFileWholeAndKeepsItsPermissions) {
  WriteBytes(file_, kCustomFile);
  fs::permissions(file_, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  ASSERT_TRUE(SaveSettings(file_, DefaultSettings(true)));
  EXPECT_EQ(ReadBytes(file_), FormatSettingsFile(DefaultSettings(true), FileForm::kSave));
  EXPECT_EQ(fs::status(file_).permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(Entries(), std::set<std::string>{"toblix.cfg"});
}

TEST_F(SettingsFileTest, SaveThroughASymbolicLinkReplacesTheLinkedFile) {
  WriteBytes(dir_ / "real.cfg", kCustomFile);
  fs::create_symlink("real.cfg", file_);
  ASSERT_TRUE(SaveSettings(file_, DefaultSettings(true)));
  EXPECT_TRUE(fs::is_symlink(file_));
  EXPECT_EQ(ReadBytes(dir_ / "real.cfg"),
            FormatSettingsFile(DefaultSettings(true), FileForm::kSave));
}

TEST_F(SettingsFileTest, DiskFullHalfwayLeavesTheOldFileWhole) {
  WriteBytes(file_, kCustomFile);
  const int status = RunInChild([this] {
    // Writes beyond 64 bytes fail as on a full disk (EFBIG), for root as well.
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{64, 64};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 2;
    return SaveSettings(file_, DefaultSettings(true)) ? 1 : 0;
  });
  EXPECT_EQ(status, 0) << "the save must report failure";
  EXPECT_EQ(ReadBytes(file_), kCustomFile);
  EXPECT_EQ(Entries(), std::set<std::string>{"toblix.cfg"}) << "no temporary file left behind";
}

TEST_F(SettingsFileTest, SaveThatCannotReplaceReportsFailureAndChangesNothing) {
  // The name is a folder: the rename fails after the new text was written beside it.
  fs::create_directory(file_);
  WriteBytes(file_ / "keep", "x");
  EXPECT_FALSE(SaveSettings(file_, DefaultSettings(true)));
  EXPECT_TRUE(fs::is_directory(file_));
  EXPECT_EQ(ReadBytes(file_ / "keep"), "x");
  EXPECT_EQ(Entries(), std::set<std::string>{"toblix.cfg"});

  // The folder is missing: nothing can be written at all.
  EXPECT_FALSE(SaveSettings(dir_ / "gone" / "toblix.cfg", DefaultSettings(true)));
  EXPECT_FALSE(fs::exists(dir_ / "gone"));
}

TEST_F(SettingsFileTest, SaveCreatesAMissingFileInTheSaveForm) {
  ASSERT_TRUE(SaveSettings(file_, DefaultSettings(false)));
  EXPECT_EQ(ReadBytes(file_), FormatSettingsFile(DefaultSettings(false), FileForm::kSave));
}

}  // namespace
}  // namespace toblix::config
