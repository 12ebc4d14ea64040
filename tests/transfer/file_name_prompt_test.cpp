/*
 * Exercises FileNamePrompt, which asks for a name and opens or creates the file, and
 * FileClosedNotice, which ends such a use. Keys are scripted and the file system is in memory,
 * with failures set per name. A prompt ends with an open file or a cancel; after a refusal it asks
 * again, which the tests see either by typing on or by letting the script run out. The state slot
 * on row 24 must follow the outcome.
 */
#include "transfer/file_name_prompt.hpp"

#include <gtest/gtest.h>

#include "screen/session_windows.hpp"
#include "transfer_fixture.hpp"

namespace toblix::transfer {
namespace {

namespace keys = testing::keys;
namespace dos = config::dos;
using testing::ScriptExhausted;

constexpr PromptTexts kSendTexts{" Ascii Send ", "         ENTER File name including Path.",
                                 "      Incorrect file Path. Please re-enter.", ""};
constexpr PromptTexts kReceiveTexts{" Binary Receive ",
                                    "     ENTER File Name to Use including Path.",
                                    "         Path not found. Please re-enter", " "};

// The helpers read fixed screen places: the message on row 12, the field on row 13 from column 20
// to 63, and the state slot on row 24.
class FileNamePromptTest : public TransferTest {
 protected:
  FileNamePromptTest() { screen::SelectReceiveWindow(console, settings); }

  PromptResult Ask(PromptVariant variant, const PromptTexts& texts = kSendTexts) {
    return FileNamePrompt(transfer, texts, kAsciiSendSlot, variant);
  }
  void Enter(std::string_view text) {
    terminal.Type(text);
    terminal.Type(keys::kEnter);
  }
  // Collects every text shown on the prompt's message row while a delay runs.
  void WatchMessages() {
    terminal.OnWait([this] {
      // Trailing blanks are cut, so a blank row becomes empty and is not recorded. A text equal to
      // the last one recorded is skipped too, because one message can be seen at more than one
      // wait; the same message twice running therefore counts once.
      std::string row = Row(12, 16, 64);
      row.erase(row.find_last_not_of(' ') + 1);
      if (!row.empty() && (messages.empty() || messages.back() != row)) messages.push_back(row);
    });
  }
  // Reads "Snd" while the slot is free and "Off" while a file is in use.
  std::string Slot() const { return Row(24, 26, 28); }
  // The field as shown, without its fill.
  std::string Field() const {
    std::string row = Row(13, 20, 63);
    // When no fill is left in the row, find gives npos and substr returns the whole row.
    return row.substr(0, row.find("▒"));
  }

  std::vector<std::string> messages;
};

TEST_F(FileNamePromptTest, ReadingOpensAnExistingFileAndMarksTheSlot) {
  files.files["a.txt"] = "hello";
  Enter("a.txt");
  PromptResult result = Ask(PromptVariant::kReading);
  EXPECT_EQ(result.name, "a.txt");
  ASSERT_TRUE(result.file);
  // The open file is handed to the caller in the result, so it is still open after the prompt's
  // box has gone.
  EXPECT_TRUE(files.IsOpen("a.txt"));
  EXPECT_EQ(Slot(), "Off");
  EXPECT_TRUE(windows.Empty());
}

TEST_F(FileNamePromptTest, EnterOnAnEmptyFieldOrEscCancels) {
  // Both ways out start with "ab" in the field. For Enter, two backspaces empty it first; Esc has
  // to cancel with the text still there.
  for (screen::PcKey key : {keys::kEnter, keys::kEsc}) {
    terminal.Type("ab");
    if (key == keys::kEnter) {
      terminal.Type(keys::kBackspace);
      terminal.Type(keys::kBackspace);
    }
    terminal.Type(key);
    PromptResult result = Ask(PromptVariant::kReading);
    EXPECT_TRUE(result.Cancelled());
    EXPECT_FALSE(result.file);
    EXPECT_EQ(Slot(), "Snd");
    EXPECT_EQ(files.OpenFiles(), 0);
    EXPECT_TRUE(windows.Empty());
  }
}

TEST_F(FileNamePromptTest, ReadingRefusalsAndTheirMessages) {
  WatchMessages();
  Enter("missing");  // file not found: the name is cleared
  Enter("nodir/x");  // path not found: cleared too
  // Without this Esc the prompt would ask for a third name and the script would run out.
  terminal.Type(keys::kEsc);
  EXPECT_TRUE(Ask(PromptVariant::kReading).Cancelled());
  EXPECT_EQ(messages, (std::vector<std::string>{
                          "      Incorrect file name. Please re-enter.",
                          "      Incorrect file Path. Please re-enter.",
                      }));
}

// A name that is no data file, or one the operator may not open, says why at either prompt;
// the name then stays in the field to be put right.
TEST_F(FileNamePromptTest, ANameThatCannotBeUsedSaysWhyAndIsKept) {
  constexpr std::string_view kFolder = "      That name is a folder. Please re-enter.";
  constexpr std::string_view kSpecial = "      Not a regular file. Please re-enter.";
  constexpr std::string_view kDenied = "      Permission denied. Please re-enter.";
  struct Case {
    PromptVariant variant;
    std::string name;
    std::string_view reason;
  };
  const Case cases[] = {
      {PromptVariant::kReading, "dir", kFolder},
      {PromptVariant::kReading, "/dev/zero", kSpecial},
      {PromptVariant::kReading, "fifo", kSpecial},
      {PromptVariant::kReading, "locked", kDenied},
      {PromptVariant::kCreating, "dir", kFolder},
      {PromptVariant::kCreating, "/dev/full", kSpecial},
      {PromptVariant::kCreating, "readonly", kDenied},  // exists: overwritten after Y
      {PromptVariant::kCreating, "ro/new", kDenied},    // its folder may not be written to
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new file system for each case keeps the failures and the count of open files from carrying
    // over.
    testing::FakeFileSystem fresh;
    fresh.folders.insert("dir");
    fresh.folders.insert("ro");
    for (const char* special : {"/dev/zero", "/dev/full", "fifo"}) {
      // These names also fail to open with access denied, yet the expected reason is "Not a
      // regular file": the kind of the name has to decide before the error code does. "locked"
      // fails with the same code but is an ordinary file, so it gives "Permission denied".
      fresh.kinds[special] = config::NameKind::kOther;
      fresh.FailOpen(special, dos::kAccessDenied);
    }
    fresh.FailOpen("locked", dos::kAccessDenied);
    fresh.files["locked"] = "";
    fresh.files["readonly"] = "keep";
    fresh.FailCreate("readonly", dos::kAccessDenied);
    fresh.FailCreate("ro/new", dos::kAccessDenied);
    TransferServices withFaults{services, fresh};
    // The previous case left the prompt by an exception, so its window entries are cleared here
    // before the next prompt opens.
    windows.Clear();
    messages.clear();
    WatchMessages();
    Enter(c.name);
    // Only "readonly" exists already and brings up the overwrite question; "ro/new" goes straight
    // to the failing create.
    if (c.name == "readonly") terminal.Type("Y");
    // ScriptExhausted is the proof that the prompt came back: it asked for another key instead of
    // returning a result.
    EXPECT_THROW(FileNamePrompt(withFaults, kSendTexts, kAsciiSendSlot, c.variant),
                 ScriptExhausted);
    terminal.OnWait(nullptr);
    EXPECT_EQ(messages, std::vector<std::string>{std::string(c.reason)});
    EXPECT_EQ(Field(), c.name);
    EXPECT_EQ(fresh.OpenFiles(), 0);
  }
}

TEST_F(FileNamePromptTest, AKeptNameShowsInTheFieldAgain) {
  files.FailOpen("x", dos::kDriveNotReady);
  Enter("x");
  terminal.Type(keys::Char(' '));  // dismisses the "not ready" box
  EXPECT_THROW(Ask(PromptVariant::kReading), ScriptExhausted);
  EXPECT_EQ(Field(), "x");
}

TEST_F(FileNamePromptTest, TrailingBlanksAreDroppedAndBlanksAloneAreRefused) {
  files.files["a"] = "";
  WatchMessages();
  Enter("   ");
  Enter("a  ");
  PromptResult result = Ask(PromptVariant::kReading);
  EXPECT_EQ(result.name, "a");
  // The one message belongs to the blank name; "a  " is accepted as "a" without any.
  EXPECT_EQ(messages.size(), 1u);
}

TEST_F(FileNamePromptTest, CreatingAsksBeforeOverwriting) {
  files.files["old"] = "keep";
  Enter("old");
  terminal.Type("n");  // the field comes back with the declined value
  EXPECT_THROW(Ask(PromptVariant::kCreating, kReceiveTexts), ScriptExhausted);
  // Declining puts the fourth text of kReceiveTexts, a single blank, into the field. Had the name
  // been kept, column 20 would show 'o'.
  EXPECT_EQ(Row(13, 20, 20), " ");
  EXPECT_EQ(files.files["old"], "keep");

  windows.Clear();
  Enter("old");
  terminal.Type(keys::Ext(pc::kF1));  // any other key keeps the name; read whole
  // The name is still in the field, so Enter alone submits "old" again and brings the question
  // back for the "Y".
  terminal.Type(keys::kEnter);
  terminal.Type("Y");
  PromptResult result = Ask(PromptVariant::kCreating);
  ASSERT_TRUE(result.file);
  // Creating over an existing file empties it, so "keep" is gone only after the "Y".
  EXPECT_EQ(files.files["old"], "");
  EXPECT_EQ(files.OpenFiles(), 1);
}

TEST_F(FileNamePromptTest, CreatingANewFile) {
  Enter("new");
  PromptResult result = Ask(PromptVariant::kCreating);
  ASSERT_TRUE(result.file);
  EXPECT_TRUE(files.files.contains("new"));
}

TEST_F(FileNamePromptTest, AFailedCreateBringsThePromptBackWithTheName) {
  for (int code : {dos::kDiskWriteError, dos::kWriteProtected, dos::kAccessDenied}) {
    files.FailCreate("c", code);
    Enter("c");
    // Of these three failures, write protection is the one whose box waits for a key; the script
    // has to supply it before the prompt can return to the field.
    if (code == dos::kWriteProtected) terminal.Type(keys::Char(' '));
    EXPECT_THROW(Ask(PromptVariant::kCreating), ScriptExhausted) << code;
    EXPECT_EQ(Field(), "c") << code;
    EXPECT_EQ(files.OpenFiles(), 0) << code;
    windows.Clear();
  }
}

TEST_F(FileNamePromptTest, ClosedNoticeClosesTheFileAndFreesTheSlot) {
  files.files["a"] = "";
  std::unique_ptr<config::File> file;
  ASSERT_EQ(files.OpenForRead("a", file), 0);
  // The file was opened without the prompt, so the slot is marked by hand; otherwise the notice
  // would have nothing to free.
  session::MarkStateSlot(console, settings, keyBar, kAsciiSendSlot, true);
  std::string shown;
  terminal.OnWait([&] { shown = Row(11, 31, 45); });
  // Ownership of the file passes to the notice, which closes it. The 0 it returns means no error.
  EXPECT_EQ(FileClosedNotice(transfer, " Ascii Send ", "   File Closed.", kAsciiSendSlot,
                             std::move(file)),
            0);
  EXPECT_EQ(shown, "   File Closed.");
  EXPECT_EQ(files.OpenFiles(), 0);
  EXPECT_EQ(Slot(), "Snd");
  // The fake clock starts at 0, so the notice stays up for one second.
  EXPECT_EQ(clock.Now(), 1000);
}

}  // namespace
}  // namespace toblix::transfer
