// The port driver over a scripted serial device: the parameter byte and the line it stands
// for, opening and closing, and the "<<<TIMEOUT>>>" report in the current window.
#include "tnc/serial_port.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <span>
#include <vector>

#include "screen/send_timeout_report.hpp"
#include "support/fake_terminal.hpp"
#include "support/screen_text.hpp"
#include "support/virtual_clock.hpp"

namespace toblix::tnc {
namespace {

// The four settings as a caller passes them, the byte they must pack into, and the line that byte
// decodes to. The line can differ from the settings, because whatever the byte cannot express has
// already been replaced.
struct ParameterCase {
  int baud;
  char parity;
  int wordsize;
  int stopbit;
  std::uint8_t expected;
  LineParameters line;
};

// The byte holds the speed in bits 7-5, parity in bits 4-3, the second stop bit in bit 2 and the
// word size in bits 1-0. For 9600, E, 7, 2 that is 0xE0 + 0x18 + 0x04 + 0x02 = 0xFE. An unlisted
// speed falls back to 9600, and an unknown parity letter to none.
TEST(PortParameterByte, EncodesTheBiosByteAndDecodesToTheLine) {
  const ParameterCase cases[] = {
      {110, 'N', 8, 1, 0x03, {110, Parity::kNone, 8, 1}},
      {150, 'N', 8, 1, 0x23, {150, Parity::kNone, 8, 1}},
      {300, 'N', 8, 1, 0x43, {300, Parity::kNone, 8, 1}},
      {600, 'N', 8, 1, 0x63, {600, Parity::kNone, 8, 1}},
      {1200, 'N', 8, 1, 0x83, {1200, Parity::kNone, 8, 1}},
      {2400, 'N', 8, 1, 0xA3, {2400, Parity::kNone, 8, 1}},
      {4800, 'N', 8, 1, 0xC3, {4800, Parity::kNone, 8, 1}},
      {9600, 'N', 8, 1, 0xE3, {9600, Parity::kNone, 8, 1}},
      {19200, 'N', 8, 1, 0xE3, {9600, Parity::kNone, 8, 1}},  // not in the table
      {0, 'N', 8, 1, 0xE3, {9600, Parity::kNone, 8, 1}},
      {1200, 'E', 7, 1, 0x9A, {1200, Parity::kEven, 7, 1}},
      {1200, 'e', 7, 1, 0x9A, {1200, Parity::kEven, 7, 1}},
      {1200, 'O', 8, 1, 0x8B, {1200, Parity::kOdd, 8, 1}},
      {1200, 'o', 8, 1, 0x8B, {1200, Parity::kOdd, 8, 1}},
      {1200, 'X', 8, 1, 0x83, {1200, Parity::kNone, 8, 1}},
      {1200, 'n', 8, 2, 0x87, {1200, Parity::kNone, 8, 2}},
      {1200, 'N', 6, 3, 0x83, {1200, Parity::kNone, 8, 1}},  // odd sizes give 8 bits, 1 stop
      {9600, 'E', 7, 2, 0xFE, {9600, Parity::kEven, 7, 2}},
  };
  for (const ParameterCase& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << c.baud << ' ' << c.parity << ' ' << c.wordsize << ' ' << c.stopbit);
    const std::uint8_t byte = PortParameterByte(c.baud, c.parity, c.wordsize, c.stopbit);
    EXPECT_EQ(byte, c.expected);
    EXPECT_EQ(DecodePortParameterByte(byte), c.line);
  }
}

TEST(PortParameterByte, BitPatternTenInTheParityFieldIsNoParity) {
  // 0x13 is 000 10 0 11 in binary: the parity field holds 10, a pattern that no row of the table
  // above produces, so only decoding can be checked here.
  EXPECT_EQ(DecodePortParameterByte(0x13).parity, Parity::kNone);
}

// Records what the port asks of it and answers from a script. Send takes its answers from the
// front of results, and once that list is empty each byte succeeds. Receive plays the incoming
// side by putting bytes into the ring handed over at Open, so Open must have been called first.
class FakeSerialDevice : public SerialDevice {
 public:
  OpenResult Open(int port, const LineParameters& line, RxRing& ring) override {
    opens.push_back({port, line});
    // Kept even when openResult is a failure; the ring belongs to the caller and must outlive its
    // use in Receive.
    ring_ = &ring;
    return openResult;
  }
  void Close() override { ++closes; }
  SendResult Send(std::uint8_t b, Millis limit) override {
    // Noted before the outcome is known, so limits counts each attempt while sent holds only the
    // accepted bytes.
    limits.push_back(limit);
    SendResult result = SendResult::kSent;
    if (!results.empty()) {
      result = results.front();
      results.pop_front();
    }
    if (result == SendResult::kSent) sent.push_back(b);
    return result;
  }
  void Receive(std::string_view bytes) {
    for (char c : bytes)
      ring_->Put(static_cast<std::uint8_t>(c));
  }

  struct OpenCall {
    int port;
    LineParameters line;
  };
  OpenResult openResult = OpenResult::Success("/dev/ttyS0");
  std::vector<OpenCall> opens;
  int closes = 0;
  std::deque<SendResult> results;
  std::vector<std::uint8_t> sent;
  std::vector<Millis> limits;

 private:
  RxRing* ring_ = nullptr;
};

// Members are built in this order and destroyed in reverse: the console needs the clock and
// terminal, and the port goes first, while the device and the report it refers to still exist. The
// port sits behind a pointer so that a test can destroy it early and look at the device
// afterwards.
struct SerialPortTest : ::testing::Test {
  testing::VirtualClock clock;
  testing::FakeTerminal terminal{clock};
  screen::TextConsole console{terminal, clock};
  FakeSerialDevice device;
  screen::ConsoleTimeoutReport timeouts{console};
  std::unique_ptr<SerialPort> port = std::make_unique<SerialPort>(device, timeouts);

  std::string Row(int y) { return testing::RowText(console.Image(), y); }
  // Empties the port's receive buffer, so a second call gives only what has arrived since.
  std::string Taken() {
    std::string text;
    std::uint8_t b = 0;
    while (port->TakeByte(b))
      text += static_cast<char>(b);
    return text;
  }
};

TEST_F(SerialPortTest, OpenPortHandsTheDecodedLineToTheDevice) {
  EXPECT_TRUE(port->OpenPort(2, 19200, 'e', 7, 2));
  EXPECT_TRUE(port->IsOpen());
  ASSERT_EQ(device.opens.size(), 1u);
  EXPECT_EQ(device.opens[0].port, 2);
  // 19200 has no code in the parameter byte, so the device is asked for 9600; the lower-case 'e'
  // still means even parity.
  EXPECT_EQ(device.opens[0].line, (LineParameters{9600, Parity::kEven, 7, 2}));
}

TEST_F(SerialPortTest, FailedOpenLeavesThePortClosed) {
  device.openResult = OpenResult::Failed(OpenFailure::kInUse, "/dev/ttyS0");
  EXPECT_FALSE(port->OpenPort(1, 1200, 'N', 8, 1));
  EXPECT_FALSE(port->IsOpen());
  EXPECT_EQ(port->LastOpen().failure, OpenFailure::kInUse);
  // Closing after a failed open must not reach the device, which never opened.
  port->ClosePort();
  EXPECT_EQ(device.closes, 0);
}

TEST_F(SerialPortTest, ReopenClosesFirstAndStartsWithAnEmptyRing) {
  ASSERT_TRUE(port->OpenPort(1, 1200, 'N', 8, 1));
  // These bytes are left unread on purpose: the second open has to discard them, or Taken would
  // give "oldnew".
  device.Receive("old");
  ASSERT_TRUE(port->OpenPort(1, 1200, 'N', 8, 1));
  EXPECT_EQ(device.closes, 1);
  device.Receive("new");
  EXPECT_EQ(Taken(), "new");
}

TEST_F(SerialPortTest, TakeByteGivesTheOldestFirstAndLeavesOutputWhenEmpty) {
  ASSERT_TRUE(port->OpenPort(1, 1200, 'N', 8, 1));
  device.Receive("ab");
  std::uint8_t b = 0;
  ASSERT_TRUE(port->TakeByte(b));
  EXPECT_EQ(b, 'a');
  ASSERT_TRUE(port->TakeByte(b));
  EXPECT_EQ(b, 'b');
  EXPECT_FALSE(port->TakeByte(b));
  // The failed take leaves b as the previous one set it.
  EXPECT_EQ(b, 'b');
}

TEST_F(SerialPortTest, ClosePortTwiceClosesTheDeviceOnce) {
  ASSERT_TRUE(port->OpenPort(1, 1200, 'N', 8, 1));
  port->ClosePort();
  port->ClosePort();
  EXPECT_EQ(device.closes, 1);
  EXPECT_FALSE(port->IsOpen());
  port.reset();  // the destructor closes nothing more
  EXPECT_EQ(device.closes, 1);
}

TEST_F(SerialPortTest, SendStringSendsEachByteWithTheMinuteLimit) {
  ASSERT_TRUE(port->OpenPort(1, 1200, 'N', 8, 1));
  // The explicit length keeps the trailing NUL, where a plain literal would end. 0x11 and 0x13,
  // the XON and XOFF codes, must also pass as ordinary data.
  port->SendString(std::string_view("m on\r\x11\x13\0", 8));
  EXPECT_EQ(device.sent, (std::vector<std::uint8_t>{'m', ' ', 'o', 'n', '\r', 0x11, 0x13, 0}));
  ASSERT_EQ(device.limits.size(), 8u);
  EXPECT_EQ(device.limits[0], kSendWaitLimit);
  // A cursor still in the top left corner shows that sending does not echo the text to the
  // console.
  EXPECT_EQ(console.CursorX(), 1);
  EXPECT_EQ(console.CursorY(), 1);
}

TEST_F(SerialPortTest, EmptySendStringSendsAndShowsNothing) {
  ASSERT_TRUE(port->OpenPort(1, 1200, 'N', 8, 1));
  // A copy taken before the call, so that the comparison covers the glyphs and attributes of the
  // whole screen.
  const screen::ScreenImage before = console.Image();
  port->SendString("");
  EXPECT_TRUE(device.limits.empty());
  EXPECT_TRUE(console.Image() == before);
}

TEST_F(SerialPortTest, TimedOutByteIsReportedAtTheCursorOfTheCurrentWindow) {
  ASSERT_TRUE(port->OpenPort(1, 1200, 'N', 8, 1));
  // The window's corner is column 10, row 5, so cursor (3, 2) inside it is screen column 12, row
  // 6. That is why the report is looked for in row 6 at string index 11.
  console.SetWindow(10, 5, 40, 10);
  console.MoveCursor(3, 2);
  device.results = {SendResult::kTimedOut, SendResult::kSent};
  port->SendString("xy");
  // The string goes on with its next byte after the report.
  EXPECT_EQ(device.sent, (std::vector<std::uint8_t>{'y'}));
  EXPECT_EQ(Row(6).substr(11, 13), "<<<TIMEOUT>>>");
  EXPECT_EQ(Row(6).substr(0, 11), std::string(11, ' '));
  // The report ends its line, leaving the cursor at the start of the window's third row.
  EXPECT_EQ(console.CursorX(), 1);
  EXPECT_EQ(console.CursorY(), 3);
}

// A device that takes strings in blocks: each call hands on at most `take` bytes (the rest
// of the list: as many as given), and a block ends early where its wait runs out.
class BlockDevice : public FakeSerialDevice {
 public:
  // Records the size offered, not the size accepted. A scripted take larger than the block is cut
  // to it, and only the accepted bytes at the front reach sent.
  std::size_t SendBlock(std::span<const std::uint8_t> bytes, Millis limit) override {
    blocks.push_back(bytes.size());
    limits.push_back(limit);
    std::size_t take = bytes.size();
    if (!takes.empty()) {
      take = std::min(take, takes.front());
      takes.pop_front();
    }
    sent.insert(sent.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(take));
    return take;
  }
  std::deque<std::size_t> takes;
  std::vector<std::size_t> blocks;
};

// A full block needs one call. In the second run the device accepts 2 of 6 bytes, so the port
// reports the third and offers the remaining 3, which gives block sizes 6 and 3.
TEST(SerialPortBlockTest, AStringGoesInBlocksAndSkipsOnlyTheByteWhoseWaitRanOut) {
  testing::VirtualClock clock;
  testing::FakeTerminal terminal{clock};
  screen::TextConsole console{terminal, clock};
  screen::ConsoleTimeoutReport timeouts{console};
  BlockDevice device;
  SerialPort port(device, timeouts);
  ASSERT_TRUE(port.OpenPort(1, 9600, 'N', 8, 1));
  port.SendString("abcdef");
  EXPECT_EQ(device.blocks, (std::vector<std::size_t>{6}));
  // The wait runs out after "ab": "c" is reported and skipped, the rest goes as one block.
  device.sent.clear();
  device.blocks.clear();
  // Only the first block is cut short; with the list used up, the next one is accepted whole.
  device.takes = {2};
  port.SendString("abcdef");
  EXPECT_EQ(device.sent, (std::vector<std::uint8_t>{'a', 'b', 'd', 'e', 'f'}));
  EXPECT_EQ(device.blocks, (std::vector<std::size_t>{6, 3}));
  // The list still holds the first run's entry as well, so the last entry is the one for the block
  // sent after the report.
  EXPECT_EQ(device.limits.back(), kSendWaitLimit);
  EXPECT_EQ(testing::RowText(console.Image(), 1).substr(0, 13), "<<<TIMEOUT>>>");
  EXPECT_EQ(console.CursorY(), 2);
}

// Each of the two bytes gets its own report on its own row, although the device is never asked to
// send. The empty limits list shows that no attempt was made, and the clock still at 0 that the
// port did not wait out the limit.
TEST_F(SerialPortTest, SendOnAPortThatDidNotOpenReportsAtOnce) {
  device.openResult = OpenResult::Failed(OpenFailure::kNoSuchDevice, "/dev/ttyS0");
  ASSERT_FALSE(port->OpenPort(1, 1200, 'N', 8, 1));
  port->SendString("ab");
  EXPECT_TRUE(device.limits.empty());
  EXPECT_EQ(Row(1).substr(0, 13), "<<<TIMEOUT>>>");
  EXPECT_EQ(Row(2).substr(0, 13), "<<<TIMEOUT>>>");
  EXPECT_EQ(console.CursorY(), 3);
  EXPECT_EQ(clock.Now(), 0);  // no waiting
}

}  // namespace
}  // namespace toblix::tnc
