// LoadSettings, SaveSettings and the default file over the in-memory file system, so every
// fault the disk can give is tried as the DOS code the file system reports.
#include "config/settings_file.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/fake_file_system.hpp"

namespace toblix::config {
namespace {

using testing::FakeFileSystem;

constexpr char kName[] = "toblix.cfg";

// Bare values without tags: six serial lines, eighteen colours beginning with BackgroundColour 4,
// then 1, 80 and 60 for LineFeed, PaperSize and LinesPerPage.
const std::string kCustomFile =
    "3\r\n2\r\n9600\r\nE\r\n7\r\n2\r\n"
    "4\r\n5\r\n6\r\n7\r\n3\r\n9\r\n10\r\n11\r\n12\r\n13\r\n2\r\n14\r\n15\r\n1\r\n2\r\n3\r\n4\r\n"
    "5\r\n1\r\n80\r\n60\r\n";

TEST(SettingsFile, FirstStartWritesTheDefaultFormForTheDisplay) {
  for (bool colour : {true, false}) {
    // A new file system for each display makes both passes a first start.
    FakeFileSystem files;
    Settings s;
    // The 9 must be gone afterwards: with no file to read, the record is filled from the defaults
    // and keeps nothing the caller had in it.
    s.TncType = 9;
    LoadResult r = LoadSettings(files, kName, colour, s);
    ASSERT_TRUE(r.ok) << FormatRuntimeError(r, kName);
    EXPECT_EQ(s, DefaultSettings(colour));
    EXPECT_EQ(files.files[kName], FormatSettingsFile(DefaultSettings(colour), FileForm::kDefault));
    // A single entry shows that no helper file is left beside the new one.
    EXPECT_EQ(files.files.size(), 1u);
    EXPECT_EQ(files.OpenFiles(), 0);
  }
}

TEST(SettingsFile, MonochromeDefaultFileReadsBackOnAColourDisplay) {
  FakeFileSystem files;
  Settings s;
  // The first load creates the file and the second reads it. A colour display takes the colours
  // from the file, so the monochrome ones written there win over its own defaults.
  ASSERT_TRUE(LoadSettings(files, kName, false, s).ok);
  Settings later;
  ASSERT_TRUE(LoadSettings(files, kName, true, later).ok);
  EXPECT_EQ(later, DefaultSettings(false));
}

TEST(SettingsFile, ExistingFileIsReadAndLeftAsItIs) {
  FakeFileSystem files;
  files.files[kName] = kCustomFile;
  Settings s;
  ASSERT_TRUE(LoadSettings(files, kName, true, s).ok);
  EXPECT_EQ(s.TncType, 3);
  EXPECT_EQ(s.Baud, 9600);
  EXPECT_EQ(s.BackgroundColour, 4);
  EXPECT_EQ(s.LinesPerPage, 60);
  EXPECT_EQ(files.files[kName], kCustomFile);
  // Equal bytes could also come from writing the same text back, so the write count is checked
  // too.
  EXPECT_EQ(files.Writes(), 0);
}

TEST(SettingsFile, InvalidNumberIsFatal106AndTheFileStays) {
  FakeFileSystem files;
  // The third line has a letter O between the 2 and the 0, so two good values come before the
  // fault.
  const std::string bytes = "1\r\n1\r\n12O0\r\n";
  files.files[kName] = bytes;
  Settings s;
  LoadResult r = LoadSettings(files, kName, true, s);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.errorCode, 106);
  EXPECT_EQ(FormatRuntimeError(r, kName),
            "Runtime error 106 reading toblix.cfg: invalid number on line 3");
  EXPECT_EQ(files.files[kName], bytes);
}

TEST(SettingsFile, EveryFileFaultIsFatalWithItsCodeAndReplacesNothing) {
  struct Case {
    const char* what;
    // A plain function pointer takes these lambdas only because they capture nothing; what they
    // need comes from the parameter or from constants of the namespace.
    void (*fault)(FakeFileSystem&);
    const char* report;
  };
  // The first two cases have a file, so the fault is met while reading it. The last two have none:
  // loading goes on to write the default file, the replace fails, and the report says "creating".
  const Case cases[] = {
      // An existing file that will not open is the operator's: it is never replaced.
      {"refused open",
       [](FakeFileSystem& f) {
         f.files[kName] = kCustomFile;
         f.FailOpen(kName, 5);
       },
       "Runtime error 5 reading toblix.cfg: file access denied"},
      {"read fault",
       [](FakeFileSystem& f) {
         f.files[kName] = kCustomFile;
         f.FailRead(1, 162);
       },
       "Runtime error 162 reading toblix.cfg: hardware failure"},
      {"default file on a full disk", [](FakeFileSystem& f) { f.FailReplace(kName, 101); },
       "Runtime error 101 creating toblix.cfg: disk write error or disk full"},
      {"default file on a write-protected disk",
       [](FakeFileSystem& f) { f.FailReplace(kName, 150); },
       "Runtime error 150 creating toblix.cfg: disk is write-protected"},
  };
  for (const Case& c : cases) {
    FakeFileSystem files;
    c.fault(files);
    // The copy is taken after the fault is set up, because that step may itself put the file
    // there.
    const auto before = files.files;
    Settings s;
    // The record must stay as it was even where the defaults were at hand and only writing them
    // failed.
    const Settings untouched = s;
    const LoadResult r = LoadSettings(files, kName, true, s);
    EXPECT_FALSE(r.ok) << c.what;
    EXPECT_EQ(FormatRuntimeError(r, kName), c.report) << c.what;
    EXPECT_EQ(s, untouched) << c.what;
    EXPECT_EQ(files.files, before) << c.what;
    EXPECT_EQ(files.OpenFiles(), 0) << c.what;
  }
}

TEST(SettingsFile, MissingFolderCannotTakeTheDefaultFile) {
  FakeFileSystem files;
  Settings s;
  const LoadResult r = LoadSettings(files, "gone/toblix.cfg", true, s);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.errorCode, 3);
  // A missing folder is handled like a missing file: the default is tried, and its failure is what
  // gets reported, hence the write direction.
  EXPECT_EQ(r.direction, IoDirection::kWrite);
  EXPECT_TRUE(files.files.empty());
}

TEST(SettingsFile, SaveWritesTheSaveFormAndReadsBack) {
  FakeFileSystem files;
  Settings s = DefaultSettings(true);
  s.TncType = 4;
  s.Baud = 4800;
  s.Parity = 'E';
  s.MenuBackgroundColour = 3;
  s.NonSelectableColour = 9;
  s.PaperSize = 132;
  ASSERT_TRUE(SaveSettings(files, kName, s));
  const std::string text = files.files[kName];
  EXPECT_EQ(text, FormatSettingsFile(s, FileForm::kSave));
  // The line ends on both sides pin the whole line: value, tab and tag. The values 3 and 9 differ
  // from the defaults 7 and 8.
  EXPECT_NE(text.find("\r\n3\t{MenuBackgroundColour}\r\n"), std::string::npos);
  EXPECT_NE(text.find("\r\n9\t{NonSelectableColour}\r\n"), std::string::npos);
  Settings back;
  ASSERT_TRUE(LoadSettings(files, kName, true, back).ok);
  EXPECT_EQ(back, s);
}

TEST(SettingsFile, MonochromeSaveWritesTheColoursInMemory) {
  FakeFileSystem files;
  files.files[kName] = kCustomFile;
  Settings s;
  // On a monochrome display the colour lines are skipped, so the record now holds the file's
  // serial values and the monochrome colours.
  ASSERT_TRUE(LoadSettings(files, kName, false, s).ok);
  // Saving puts those colours over the file's own: BackgroundColour goes from 4 to 0, which the
  // colour display then reads back.
  ASSERT_TRUE(SaveSettings(files, kName, s));
  Settings back;
  ASSERT_TRUE(LoadSettings(files, kName, true, back).ok);
  Settings expected = DefaultSettings(false);
  expected.TncType = 3;
  expected.Port = 2;
  expected.Baud = 9600;
  expected.Parity = 'E';
  expected.Wordsize = 7;
  expected.Stopbit = 2;
  EXPECT_EQ(back, expected);
}

TEST(SettingsFile, FailedSaveReportsFailureAndLeavesTheOldFile) {
  FakeFileSystem files;
  files.files[kName] = kCustomFile;
  // Saving goes through a replace of the whole file, so a fault cannot leave it half written. The
  // caller gets just false, without the code.
  files.FailReplace(kName, 101);
  EXPECT_FALSE(SaveSettings(files, kName, DefaultSettings(true)));
  EXPECT_EQ(files.files[kName], kCustomFile);
}

}  // namespace
}  // namespace toblix::config
