#include "buffers/message_buffers.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/pc_keys.hpp"
#include "screen/session_windows.hpp"
#include "support/fake_file_system.hpp"
#include "support/session_fixture.hpp"

namespace toblix::buffers {
namespace {

namespace keys = testing::keys;
using screen::PcKey;

PcKey CtrlF(int n) {
  return keys::Ext(93 + n);
}

class MessageBuffersTest : public testing::FeatureTest {
 protected:
  MessageBuffersTest() : FeatureTest(false) {
    modeWord.Assign("amtor");
    port.OpenPort(1, 1200, 'N', 8, 1);
    screen::SelectTransmitWindow(console, settings, state.TransmitCursor, state.InsertMode);
  }

  void Script(const std::vector<PcKey>& script) {
    for (PcKey key : script)
      terminal.Type(key, clock.Now() + 10);
  }
  void Script(std::string_view text) {
    for (char c : text)
      terminal.Type(keys::Char(c), clock.Now() + 10);
  }
  // The screen as it stands while the feature waits for its next key.
  void WatchScreen() {
    terminal.OnWait([&] { shown.push_back(console.Image()); });
  }

  testing::FakeFileSystem files;
  BufferSequence sequence;
  std::vector<int> boxes;
  // As the disk-fault box does: the one for a full disk goes by itself, the others wait for a
  // key.
  MessageBuffers buffers{context, files, sequence, [this](int code) {
                           boxes.push_back(code);
                           if (code != config::dos::kDiskWriteError) console.GetKey();
                         }};
  std::vector<screen::ScreenImage> shown;
};

TEST_F(MessageBuffersTest, SendingSendsEachLineEndAsOneCrAndStopsAtCtrlZ) {
  files.files["amtor.F3"] = "CQ CQ\r\n";
  files.files["amtor.F4"] = "de\x1Alost";
  registry.RunKey(screen::keys::kCtrlF1 + 2);
  EXPECT_EQ(device.sent, "CQ CQ\r");
  EXPECT_EQ(console.CursorX(), 1);
  EXPECT_EQ(console.CursorY(), 2);
  EXPECT_EQ(Row(19, 1, 6), "CQ CQ ");
  registry.RunKey(screen::keys::kCtrlF1 + 3);
  EXPECT_EQ(device.sent, "CQ CQ\rde");
  EXPECT_EQ(files.OpenFiles(), 0);
  // A buffer written with a Linux editor: its line feed is the line end, sent as CR.
  files.files["amtor.F5"] = "\r\nRYRY\nde\n";
  registry.RunKey(screen::keys::kCtrlF1 + 4);
  EXPECT_EQ(device.sent, "CQ CQ\rde\rRYRY\rde\r");
  EXPECT_EQ(console.CursorX(), 1);
  EXPECT_EQ(Row(20, 1, 5), "RYRY ");
  EXPECT_EQ(Row(21, 1, 3), "de ");
}

TEST_F(MessageBuffersTest, AMissingFileShowsTheBoxUntilAKeyAndSendsNothing) {
  Script({keys::kF1});
  WatchScreen();
  EXPECT_FALSE(buffers.SendBufferFile("cw.F5"));
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(testing::RowText(shown[0], 11, 21, 54), "      File not in use or not found");
  EXPECT_TRUE(device.sent.empty());
  EXPECT_TRUE(windows.Empty());
  EXPECT_EQ(terminal.KeysLeft(), 0u);
}

TEST_F(MessageBuffersTest, AFailedReadSendsNothingAndEndsOrIsTriedAgainAfterItsBox) {
  files.files["amtor.F1"] = "text";
  files.FailRead(1, config::dos::kDiskWriteError);
  registry.RunKey(screen::keys::kCtrlF1);
  EXPECT_TRUE(device.sent.empty());
  files.FailRead(files.Reads() + 1, config::dos::kAccessDenied);  // no box: the beep
  registry.RunKey(screen::keys::kCtrlF1);
  EXPECT_TRUE(device.sent.empty());
  EXPECT_EQ(Beeps(), 1);

  files.FailRead(files.Reads() + 1, config::dos::kDriveNotReady);
  Script({keys::Char(' ')});  // the drive-not-ready box waits for a key
  registry.RunKey(screen::keys::kCtrlF1);
  EXPECT_EQ(device.sent, "text");
  EXPECT_EQ(terminal.KeysLeft(), 0u);
  EXPECT_EQ(boxes, (std::vector<int>{config::dos::kDiskWriteError, config::dos::kDriveNotReady}));
}

TEST_F(MessageBuffersTest, TheSequenceSendsEachBufferItsCountOfTimes) {
  files.files["amtor.F1"] = "A";
  files.files["amtor.F3"] = "B";
  Script({CtrlF(1)});
  Script("2\r");
  Script({CtrlF(3)});
  Script("0\r10\rx\r\r01 m\r");                   // refused, and an empty line too; then 1
  terminal.Type(keys::kEsc, clock.Now() + 1000);  // the window is looked at before it
  WatchScreen();
  registry.RunKey(screen::keys::kShiftF1);
  ASSERT_EQ(sequence.entries.size(), 2u);
  EXPECT_EQ(sequence.entries[0].name, "amtor.F1");
  EXPECT_EQ(sequence.entries[0].count, 2);
  EXPECT_EQ(sequence.entries[1].count, 1);
  // The window: the names under "Buffer:", the counts under "Send:".
  const screen::ScreenImage& last = shown.back();
  EXPECT_EQ(testing::RowText(last, 6, 28, 51), "  Buffer:         Send: ");
  EXPECT_EQ(testing::RowText(last, 8, 30, 46), "amtor.F1        2");
  EXPECT_EQ(testing::RowText(last, 9, 30, 50), "amtor.F3        01 m ");
  EXPECT_TRUE(windows.Empty());

  modeWord.Assign("rtty");  // a line-up keeps the files of the mode it was set up in
  registry.RunKey(screen::keys::kShiftF2);
  EXPECT_EQ(device.sent, "AAB");
  EXPECT_EQ(Row(19, 1, 4), "AAB ");
  EXPECT_EQ(state.TransmitCursor, (screen::Position{4, 1}));
}

// Each case is one entry of a line-up, buffer 1 first: the keys typed for its count, the count
// taken and the entry's row of the window (screen columns 30 to 50) when the window closes.
TEST_F(MessageBuffersTest, TheCountIsEditedWithBackspaceAndEscWithinItsRow) {
  const PcKey bs = keys::kBackspace;
  const PcKey esc = keys::kEsc;
  const PcKey cr = keys::kEnter;
  struct Case {
    std::vector<PcKey> keys;
    int count;
    std::string row;
  };
  const std::vector<Case> cases = {
      {{keys::Char('7'), bs, keys::Char('3'), cr}, 3, "amtor.F1        3    "},
      {{keys::Char('1'), keys::Char('2'), esc, keys::Char('4'), cr}, 4, "amtor.F2        4    "},
      // Backspace on an empty line leaves the name before it alone.
      {{bs, bs, keys::Char('5'), cr}, 5, "amtor.F3        5    "},
      // The row holds four characters: "6" is not taken, so Backspace takes back the "5".
      {{keys::Char(' '), keys::Char(' '), keys::Char(' '), keys::Char('5'), keys::Char('6'), bs,
        keys::Char('8'), cr},
       8,
       "amtor.F4           8 "},
      // Tab, Ctrl-A and Left are not typed, nor is Left's scan code.
      {{keys::Char('2'), keys::Char('\t'), keys::Char('\x01'), keys::Ext(pc::kLeft), cr},
       2,
       "amtor.F5        2    "},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    Script({CtrlF(static_cast<int>(i) + 1)});
    Script(cases[i].keys);
  }
  terminal.Type(keys::kEsc, clock.Now() + 1000);  // the window is looked at before it
  WatchScreen();
  registry.RunKey(screen::keys::kShiftF1);
  ASSERT_EQ(sequence.entries.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].row);
    EXPECT_EQ(sequence.entries[i].count, cases[i].count);
    EXPECT_EQ(testing::RowText(shown.back(), 8 + static_cast<int>(i), 30, 50), cases[i].row);
  }
}

TEST_F(MessageBuffersTest, AMissingFileEndsTheWholeSequence) {
  files.files["amtor.F1"] = "A";
  sequence.entries = {{BufferFileName("amtor.F1"), 2},
                      {BufferFileName("amtor.F2"), 3},
                      {BufferFileName("amtor.F1"), 1}};
  Script({keys::Char(' ')});
  registry.RunKey(screen::keys::kShiftF2);
  EXPECT_EQ(device.sent, "AA");
  EXPECT_EQ(terminal.KeysLeft(), 0u);  // one box, one key
}

// A long send looks at the keyboard between blocks: Esc ends it, and the line-up with it;
// any other key waits until the send is over.
TEST_F(MessageBuffersTest, EscStopsALongSendAndTheLineUpOtherKeysWait) {
  files.files["amtor.F1"] = std::string(1000, 'a');
  sequence.entries = {{BufferFileName("amtor.F1"), 3}};
  terminal.Type(keys::Char('x'));
  registry.RunKey(screen::keys::kShiftF2);
  EXPECT_EQ(device.sent, std::string(3000, 'a'));
  EXPECT_EQ(console.ReadWholeKey(), 'x');

  device.sent.clear();
  terminal.Type(keys::kEsc);
  registry.RunKey(screen::keys::kShiftF2);
  EXPECT_EQ(device.sent, "");
  EXPECT_EQ(terminal.KeysLeft(), 0u);
  EXPECT_EQ(files.OpenFiles(), 0);
  terminal.Type(keys::kEsc);
  EXPECT_FALSE(buffers.SendBufferFile("amtor.F1"));
}

TEST_F(MessageBuffersTest, CtrlCForgetsTheEntriesAndOtherKeysAddNone) {
  Script({CtrlF(1)});
  Script("1\r");
  Script({keys::Char('\x03'), keys::Ext(pc::kF1), keys::Char('q'), keys::kEsc});
  registry.RunKey(screen::keys::kShiftF1);
  EXPECT_TRUE(sequence.entries.empty());
}

}  // namespace
}  // namespace toblix::buffers
