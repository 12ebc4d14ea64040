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
  ASSERT_TRUE(state.AsciiSendActive);
  feature.PumpAsciiSend();
  EXPECT_EQ(device.sent, "one\rtwo\r");
  EXPECT_EQ(Row(19, 1, 4), "one ");
  EXPECT_EQ(Row(20, 1, 4), "two ");
  EXPECT_EQ(state.TransmitCursor, (screen::Position{1, 3}));
  // At the end of the file the send stays open and sends nothing more.
  feature.PumpAsciiSend();
  EXPECT_EQ(device.sent, "one\rtwo\r");
  EXPECT_TRUE(state.AsciiSendActive);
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

TEST_F(AsciiTransferTest, F3AgainClosesTheSentFile) {
  files.files["t.txt"] = "x";
  OpenSend("t.txt");
  feature.PumpAsciiSend();
  feature.AsciiSend();
  EXPECT_FALSE(state.AsciiSendActive);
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
    send.PumpAsciiSend();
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
  EXPECT_FALSE(state.AsciiSendActive);
}

TEST_F(AsciiTransferTest, CaptureKeepsEveryByteAndWritesAllAtClose) {
  OpenCapture("cap");
  ASSERT_TRUE(state.AsciiReceiveActive);
  EXPECT_EQ(Row(25, 26, 28), "Off");
  const std::string bytes = std::string("a\r\nb\n\x01\xff", 8) + std::string(5000, 'z');
  Capture(bytes);
  feature.AsciiCapture();
  EXPECT_FALSE(state.AsciiReceiveActive);
  EXPECT_EQ(files.files["cap"], bytes);
  EXPECT_EQ(files.OpenFiles(), 0);
  EXPECT_EQ(Row(25, 26, 28), "Rec");
}

TEST_F(AsciiTransferTest, DiskFullClosesTheCapture) {
  files.FailWrite(1, dos::kDiskWriteError, true);
  OpenCapture("cap");
  Capture(std::string(kCaptureBufferSize, 'z'));
  EXPECT_FALSE(state.AsciiReceiveActive);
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
    EXPECT_EQ(state.AsciiReceiveActive, c.goesOn) << c.code;
    if (c.goesOn) {
      capture.CaptureByte('!');
      capture.AsciiCapture();
      EXPECT_EQ(fresh.files["cap"], "!") << c.code;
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
    EXPECT_FALSE(state.AsciiReceiveActive) << inTheClose;
    EXPECT_EQ(fresh.OpenFiles(), 0) << inTheClose;
    terminal.OnWait(nullptr);
  }
}

TEST_F(AsciiTransferTest, ClosingOneLeavesTheOtherWorking) {
  files.files["t"] = "abc";
  OpenCapture("cap");
  OpenSend("t");
  feature.AsciiSend();
  EXPECT_TRUE(state.AsciiReceiveActive);
  Capture("xy");
  feature.AsciiCapture();
  EXPECT_EQ(files.files["cap"], "xy");
}

// The session ends with the capture still open: every byte reaches the file.
class AsciiSessionTest : public TransferTest {};

TEST_F(AsciiSessionTest, TheSessionEndClosesTheCapture) {
  const session::FeatureFactories features = {AsciiTransferFeature(files)};
  session::Session session(services, features);
  terminal.Type(keys::Ext(62));  // F4
  terminal.Type("cap");
  terminal.Type(keys::kEnter);
  bool delivered = false;
  terminal.OnWait([&] {
    if (!delivered && session.State().AsciiReceiveActive) {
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
    terminal.Type(keys::Ext(62));
    terminal.Type("cap");
    terminal.Type(keys::kEnter);
    int stage = 0;
    terminal.OnWait([&] {
      if (stage == 0 && session.State().AsciiReceiveActive) {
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
