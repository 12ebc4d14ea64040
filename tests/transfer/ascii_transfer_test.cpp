#include "transfer/ascii_transfer.hpp"

#include <gtest/gtest.h>

#include "screen/session_windows.hpp"
#include "session/session.hpp"
#include "transfer/transfer_features.hpp"
#include "transfer_fixture.hpp"

namespace toblix::transfer {
namespace {

namespace keys = testing::keys;
namespace dos = config::dos;

class AsciiTransferTest : public TransferTest {
 protected:
  AsciiTransferTest() { SelectTransmit(); }

  void SelectTransmit() {
    screen::SelectTransmitWindow(console, settings, state.TransmitCursor, state.InsertMode);
  }
  void OpenSend(std::string_view name) {
    terminal.Type(name);
    terminal.Type(keys::kEnter);
    feature.AsciiSend();
    SelectTransmit();
  }
  void OpenCapture(std::string_view name) {
    terminal.Type(name);
    terminal.Type(keys::kEnter);
    feature.AsciiCapture();
  }
  void Capture(std::string_view bytes) {
    for (char c : bytes)
      feature.CaptureByte(static_cast<std::uint8_t>(c));
  }

  AsciiTransfer feature{context, files};
};

TEST_F(AsciiTransferTest, ACrLfFileGoesOutWithCrOnlyAndShowsLineByLine) {
  files.files["t.txt"] = "one\r\ntwo\r\n";
  OpenSend("t.txt");
  ASSERT_TRUE(feature.Sending());
  feature.PumpAsciiSend();
  EXPECT_EQ(device.sent, "one\rtwo\r");
  EXPECT_EQ(Row(19, 1, 4), "one ");
  EXPECT_EQ(Row(20, 1, 4), "two ");
  EXPECT_EQ(state.TransmitCursor, (screen::Position{1, 3}));
  // At the end of the file the send stays open and sends nothing more.
  feature.PumpAsciiSend();
  EXPECT_EQ(device.sent, "one\rtwo\r");
  EXPECT_TRUE(feature.Sending());
}

// Every line end goes out as one CR and starts a new row: CR LF, a Linux file's bare LF, and
// a CR LF that a read splits in two.
TEST_F(AsciiTransferTest, EachLineEndOfAFileGoesAsOneCr) {
  struct Case {
    std::string file;
    std::string sent;
  };
  const std::string split = std::string(kSendReadSize - 1, 'a') + "\r\nb\n";
  for (const Case& c : {Case{"first line\nsecond line\n", "first line\rsecond line\r"},
                        Case{"one\r\ntwo\nthree\r", "one\rtwo\rthree\r"}, Case{"\n\nx", "\r\rx"},
                        Case{split, std::string(kSendReadSize - 1, 'a') + "\rb\r"}}) {
    testing::FakeFileSystem fresh;
    AsciiTransfer send(context, fresh);
    fresh.files["t.txt"] = c.file;
    device.sent.clear();
    terminal.Type("t.txt");
    terminal.Type(keys::kEnter);
    send.AsciiSend();
    SelectTransmit();
    console.ClearWindow();
    while (send.PumpAsciiSend()) {
    }
    EXPECT_EQ(device.sent, c.sent) << c.file;
    if (c.file.starts_with("first")) {
      EXPECT_EQ(Row(19, 1, 12), "first line  ");
      EXPECT_EQ(Row(20, 1, 12), "second line ");
      EXPECT_EQ(state.TransmitCursor, (screen::Position{1, 3}));
    }
    send.AsciiSend();
  }
}

// The file goes out a block a call, and the keyboard is looked at between blocks: F3 stops
// the send and closes the file, any other key waits for the end of the file.
TEST_F(AsciiTransferTest, ALongSendStopsAtF3BetweenBlocks) {
  constexpr auto kF3 = keys::Ext(pc::kF3);
  files.files["big"] = std::string(5 * kSendReadSize, 'a');
  OpenSend("big");
  int blocks = 0;
  while (feature.PumpAsciiSend()) {
    if (++blocks == 2) terminal.Type(kF3);
  }
  EXPECT_EQ(device.sent.size(), 2 * kSendReadSize);
  EXPECT_FALSE(feature.Sending());
  EXPECT_EQ(files.OpenFiles(), 0);
  EXPECT_EQ(Row(24, 26, 28), "Snd");
  EXPECT_FALSE(feature.PumpAsciiSend());

  device.sent.clear();
  OpenSend("big");
  blocks = 0;
  while (feature.PumpAsciiSend()) {
    if (++blocks == 1) terminal.Type(keys::Char('x'));
    if (blocks == 2) terminal.Type(kF3);
  }
  EXPECT_EQ(device.sent.size(), 5 * kSendReadSize);  // F3 waits behind the x
  EXPECT_TRUE(feature.Sending());
  EXPECT_EQ(console.ReadWholeKey(), 'x');
  EXPECT_EQ(terminal.KeysLeft(), 1u);
}

// A signal during a long send ends it between blocks in order: the unwinding closes both
// files, and every captured byte reaches its file.
TEST_F(AsciiTransferTest, ASignalDuringALongSendStillFlushesTheCapture) {
  files.files["big"] = std::string(5 * kSendReadSize, 'a');
  {
    AsciiTransfer both(context, files);
    terminal.Type("cap");
    terminal.Type(keys::kEnter);
    both.AsciiCapture();
    const std::string captured = "captured while sending";
    for (char c : captured)
      both.CaptureByte(static_cast<std::uint8_t>(c));
    terminal.Type("big");
    terminal.Type(keys::kEnter);
    both.AsciiSend();
    SelectTransmit();
    ASSERT_TRUE(both.PumpAsciiSend());
    terminal.terminationSignal = 15;
    EXPECT_THROW(both.PumpAsciiSend(), screen::TerminationRequested);
  }
  EXPECT_EQ(device.sent.size(), kSendReadSize);
  EXPECT_EQ(files.files["cap"], "captured while sending");
  EXPECT_EQ(files.OpenFiles(), 0);
}

// A byte whose wait runs out is reported where it stands among the shown bytes, and the bytes
// around it still go out, each once.
TEST_F(AsciiTransferTest, AByteThatTimesOutIsReportedWhereItStands) {
  files.files["t.txt"] = "ab\r\nxc\r\n";
  device.refused = "x";
  OpenSend("t.txt");
  feature.PumpAsciiSend();
  EXPECT_EQ(device.sent, "ab\rc\r");
  EXPECT_EQ(Row(19, 1, 14), "ab            ");
  EXPECT_EQ(Row(20, 1, 14), "<<<TIMEOUT>>> ");
  EXPECT_EQ(Row(21, 1, 14), "xc            ");
}

// A file's bare LFs go out as CRs in the same blocks, and a byte that times out among them is
// still reported where it stands, each line end starting one new row.
TEST_F(AsciiTransferTest, ABareLfFileWithATimeOutGoesAsOneCrPerLine) {
  files.files["t.txt"] = "one\nx2\r\n3\n";
  device.refused = "x";
  OpenSend("t.txt");
  feature.PumpAsciiSend();
  EXPECT_EQ(device.sent, "one\r2\r3\r");
  EXPECT_EQ(Row(19, 1, 14), "<<<TIMEOUT>>> ");
  EXPECT_EQ(Row(20, 1, 14), "x2            ");
  EXPECT_EQ(Row(21, 1, 14), "3             ");
  EXPECT_EQ(Row(22, 1, 14), "              ");
  EXPECT_EQ(state.TransmitCursor, (screen::Position{1, 4}));
}

TEST_F(AsciiTransferTest, F3AgainClosesTheSentFile) {
  files.files["t.txt"] = "x";
  OpenSend("t.txt");
  feature.PumpAsciiSend();
  feature.AsciiSend();
  EXPECT_FALSE(feature.Sending());
  EXPECT_EQ(files.OpenFiles(), 0);
  EXPECT_EQ(Row(24, 26, 28), "Snd");
}

TEST_F(AsciiTransferTest, ReadFaults) {
  struct Case {
    int nth;
    int code;
    bool andAfter;
    std::string sent;
  };
  const std::string text(600, 'a');
  for (const Case& c : {
           // After a fault the operator can put right the read is tried again.
           Case{1, dos::kWriteProtected, false, text},
           Case{2, dos::kDriveNotReady, false, text},
           // Any other fault ends the send as at the end of the file, even a lasting one.
           Case{1, dos::kDiskWriteError, true, ""},
           Case{2, dos::kHardwareFailure, true, std::string(kSendReadSize, 'a')},
           Case{2, dos::kAccessDenied, true, std::string(kSendReadSize, 'a')},
       }) {
    testing::FakeFileSystem fresh;
    fresh.files["t"] = text;
    fresh.FailRead(c.nth, c.code, c.andAfter);
    device.sent.clear();
    AsciiTransfer send(context, fresh);
    terminal.Type("t");
    terminal.Type(keys::kEnter);
    send.AsciiSend();
    if (c.code == dos::kWriteProtected || c.code == dos::kDriveNotReady ||
        c.code == dos::kHardwareFailure) {
      terminal.Type(keys::Char(' '));  // dismisses the box
    }
    while (send.PumpAsciiSend()) {
    }
    EXPECT_EQ(device.sent, c.sent) << c.code;
    EXPECT_EQ(terminal.KeysLeft(), 0u) << c.code;
  }
}

TEST_F(AsciiTransferTest, ADirectoryIsRefusedWithTheNameKept) {
  files.FailOpen("dir", dos::kAccessDenied);
  terminal.Type("dir");
  terminal.Type(keys::kEnter);
  EXPECT_THROW(feature.AsciiSend(), testing::ScriptExhausted);
  EXPECT_EQ(Row(13, 20, 23), "dir▒");
  EXPECT_FALSE(feature.Sending());
}

TEST_F(AsciiTransferTest, CaptureKeepsEveryByteAndWritesAllAtClose) {
  OpenCapture("cap");
  ASSERT_TRUE(feature.Capturing());
  EXPECT_EQ(Row(25, 26, 28), "Off");
  const std::string bytes = std::string("a\r\nb\n\x01\xff", 8) + std::string(5000, 'z');
  Capture(bytes);
  feature.AsciiCapture();
  EXPECT_FALSE(feature.Capturing());
  EXPECT_EQ(files.files["cap"], bytes);
  EXPECT_EQ(files.OpenFiles(), 0);
  EXPECT_EQ(Row(25, 26, 28), "Rec");
}

TEST_F(AsciiTransferTest, DiskFullClosesTheCapture) {
  files.FailWrite(1, dos::kDiskWriteError, true);
  OpenCapture("cap");
  Capture(std::string(kCaptureBufferSize, 'z'));
  EXPECT_FALSE(feature.Capturing());
  EXPECT_EQ(files.OpenFiles(), 0);
  EXPECT_EQ(Row(25, 26, 28), "Rec");
}

TEST_F(AsciiTransferTest, WriteFaultsWhileCapturingAreShownWhenMet) {
  struct Case {
    int code;
    const char* line1;  // of the box shown
    bool goesOn;
  };
  for (const Case& c : {
           // The operator can put these right; the capture goes on after the key.
           Case{dos::kWriteProtected, "Disk is Write-Protected", true},
           Case{dos::kDriveNotReady, "Disk Drive not Ready", true},
           // A failure without a box of its own is the write error: shown, and the capture
           // closed, never bytes lost without a word.
           Case{dos::kAccessDenied, "Disk Write ERROR! or Disk FULL", false},
           Case{dos::kDiskWriteError, "Disk Write ERROR! or Disk FULL", false},
       }) {
    testing::FakeFileSystem fresh;
    fresh.FailWrite(1, c.code);
    AsciiTransfer capture(context, fresh);
    terminal.Type("cap");
    terminal.Type(keys::kEnter);
    capture.AsciiCapture();
    std::string shown;
    terminal.OnWait([&] {
      if (shown.empty()) shown = Row(11);
    });
    if (c.goesOn) terminal.Type(keys::Char(' '), clock.Now() + 5);  // dismisses the box
    for (std::size_t i = 0; i < kCaptureBufferSize; ++i)
      capture.CaptureByte('z');
    EXPECT_NE(shown.find(c.line1), std::string::npos) << c.code << ": " << shown;
    EXPECT_EQ(capture.Capturing(), c.goesOn) << c.code;
    if (c.goesOn) {
      capture.CaptureByte('!');
      capture.AsciiCapture();
      // What the failed write could not take went with the next one.
      EXPECT_EQ(fresh.files["cap"], std::string(kCaptureBufferSize, 'z') + "!") << c.code;
    }
    EXPECT_EQ(fresh.OpenFiles(), 0) << c.code;
    terminal.OnWait(nullptr);
  }
}

// At the close too, a failure without a box of its own is the write error, never bytes lost
// without a word: the last write of the buffer, or the close itself.
TEST_F(AsciiTransferTest, AFaultAtTheCloseOfTheCaptureIsShown) {
  // The close first: the file-name prompt offers the last name again, so the names that
  // follow are longer, and the close fault is kept by name.
  for (const bool inTheClose : {true, false}) {
    testing::FakeFileSystem fresh;
    if (inTheClose) {
      fresh.FailClose("cap", dos::kAccessDenied);
    } else {
      fresh.FailWrite(1, dos::kAccessDenied);
    }
    AsciiTransfer capture(context, fresh);
    terminal.Type("cap");
    terminal.Type(keys::kEnter);
    capture.AsciiCapture();
    capture.CaptureByte('z');
    std::string shown;
    terminal.OnWait([&] { shown += Row(11) + "|"; });
    // Dismisses the box, coming only once the notice that the file is closed has gone.
    terminal.Type(keys::Char(' '), clock.Now() + 60'000);
    capture.AsciiCapture();
    EXPECT_NE(shown.find("Disk Write ERROR! or Disk FULL"), std::string::npos)
        << inTheClose << ": " << shown;
    EXPECT_FALSE(capture.Capturing()) << inTheClose;
    EXPECT_EQ(fresh.OpenFiles(), 0) << inTheClose;
    terminal.OnWait(nullptr);
  }
}

// The disk-full box says "Receive Discontinued" wherever the fault was met: the capture closes,
// with every byte it had.
TEST_F(AsciiTransferTest, ADiskFullBoxForTheSendFileClosesTheCapture) {
  for (const bool atThePrompt : {false, true}) {
    testing::FakeFileSystem fresh;
    AsciiTransfer both(context, fresh);
    terminal.Type("cap");
    terminal.Type(keys::kEnter);
    both.AsciiCapture();
    ASSERT_TRUE(both.Capturing());
    both.CaptureByte('x');
    fresh.files["t"] = "abc";
    if (atThePrompt) {
      fresh.FailOpen("t", dos::kDiskWriteError);
    } else {
      fresh.FailRead(1, dos::kDiskWriteError);
    }
    terminal.Type("t");
    terminal.Type(keys::kEnter);
    if (atThePrompt) terminal.Type(keys::kEsc);  // the prompt comes back after the box
    both.AsciiSend();
    SelectTransmit();
    both.PumpAsciiSend();
    EXPECT_FALSE(both.Capturing()) << atThePrompt;
    EXPECT_EQ(fresh.files["cap"], "x") << atThePrompt;
    if (both.Sending()) both.AsciiSend();
    EXPECT_EQ(fresh.OpenFiles(), 0) << atThePrompt;
  }
}

TEST_F(AsciiTransferTest, ClosingOneLeavesTheOtherWorking) {
  files.files["t"] = "abc";
  OpenCapture("cap");
  OpenSend("t");
  feature.AsciiSend();
  EXPECT_TRUE(feature.Capturing());
  Capture("xy");
  feature.AsciiCapture();
  EXPECT_EQ(files.files["cap"], "xy");
}

// The session ends with the capture still open: every byte reaches the file.
class AsciiSessionTest : public TransferTest {};

TEST_F(AsciiSessionTest, TheSessionEndClosesTheCapture) {
  const session::FeatureFactories features = {AsciiTransferFeature(files)};
  session::Session session(services, features);
  terminal.Type(keys::Ext(pc::kF4));  // F4
  terminal.Type("cap");
  terminal.Type(keys::kEnter);
  bool delivered = false;
  terminal.OnWait([&] {
    if (!delivered && Row(25, 26, 28) == "Off") {
      delivered = true;
      device.Receive("line\r\nnext");
      terminal.WakeUp();
      terminal.Type(keys::kEsc, clock.Now() + 10);
    }
  });
  session.Run();
  EXPECT_EQ(files.files["cap"], "line\r\nnext");
  EXPECT_EQ(files.OpenFiles(), 0);
}

TEST_F(AsciiSessionTest, ATerminationSignalStillFlushesTheCapture) {
  const session::FeatureFactories features = {AsciiTransferFeature(files)};
  {
    session::Session session(services, features);
    terminal.Type(keys::Ext(pc::kF4));
    terminal.Type("cap");
    terminal.Type(keys::kEnter);
    int stage = 0;
    terminal.OnWait([&] {
      if (stage == 0 && Row(25, 26, 28) == "Off") {
        stage = 1;
        device.Receive("partial");
        terminal.WakeUp();
      } else if (stage == 1) {
        terminal.terminationSignal = 15;
      }
    });
    EXPECT_THROW(session.Run(), screen::TerminationRequested);
  }
  EXPECT_EQ(files.files["cap"], "partial");
  EXPECT_EQ(files.OpenFiles(), 0);
}

}  // namespace
}  // namespace toblix::transfer
