// The KISS port on a pseudo-terminal, whose master plays the KISS TNC and the far station
// behind it: the channel parameters at open, a connect and lines both ways through the
// built-in TNC, and the TNC unplugged and plugged in again behind the same device path (a
// symbolic link, as /dev/serial/by-id/ names are). Real time, with every wait bounded.
#include "platform/kiss_serial_device.hpp"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ax25/frame.hpp"
#include "ax25/kiss_codec.hpp"
#include "platform/posix_clock.hpp"
#include "support/device_waits.hpp"

namespace toblix::platform {
namespace {

using testing::Collect;
using testing::Eventually;

// The lower-case n0call-3 must come out as N0CALL with SSID 3, and the brackets that part an IPv6
// host from its port must not stay in the host.
TEST(KissAddress, ParsesTheNetworkAndSerialFormsAndRefusesTheRest) {
  const std::optional<KissAddress> tcp = ParseKissAddress("kiss+tcp://127.0.0.1:8001/n0call-3");
  ASSERT_TRUE(tcp);
  ASSERT_TRUE(tcp->network);
  EXPECT_EQ(tcp->network->host, "127.0.0.1");
  EXPECT_EQ(tcp->network->port, "8001");
  EXPECT_EQ(tcp->call, (ax25::Callsign{"N0CALL", 3}));
  const std::optional<KissAddress> v6 = ParseKissAddress("kiss+tcp://[::1]:8001/K1ABC");
  ASSERT_TRUE(v6);
  EXPECT_EQ(v6->network->host, "::1");
  // The device path has slashes and hyphens of its own. Only the piece after the last slash is the
  // call, so -1 becomes the SSID while -if00 stays in the path.
  const std::optional<KissAddress> serial =
      ParseKissAddress("kiss:/dev/serial/by-id/usb-Mobilinkd_TNC3-if00/N0CALL-1");
  ASSERT_TRUE(serial);
  EXPECT_FALSE(serial->network);
  EXPECT_EQ(serial->device, "/dev/serial/by-id/usb-Mobilinkd_TNC3-if00");
  EXPECT_EQ(serial->call, (ax25::Callsign{"N0CALL", 1}));
  // In turn: no call, an empty call, no port, an IPv6 host without brackets, a device without a
  // call, a call without a device, a call too long, a host that starts with a hyphen, and another
  // scheme.
  for (const char* bad :
       {"kiss+tcp://127.0.0.1:8001", "kiss+tcp://h:8001/", "kiss+tcp://h/N0CALL",
        "kiss+tcp://::1:8001/N0CALL", "kiss:/dev/ttyACM0", "kiss:N0CALL",
        "kiss:/dev/ttyACM0/TOOLONGCALL", "kiss+tcp://-o:1/N0CALL", "agw://h:1/N0CALL"})
    EXPECT_FALSE(ParseKissAddress(bad)) << bad;
  // The prefix is enough here, though ParseKissAddress would need a device and a call after it.
  EXPECT_TRUE(LooksLikeKissAddress("kiss:"));
  EXPECT_FALSE(LooksLikeKissAddress("/dev/ttyS0"));
}

// A pseudo-terminal whose slave is reached through a link of our own.
class PlugInTnc {
 public:
  explicit PlugInTnc(const std::string& link) : link_(link) { Plug(); }
  ~PlugInTnc() { Unplug(); }

  // Each call makes a new pseudo-terminal, whose slave may have another name, so the link is made
  // anew. The old link goes first because create_symlink fails on an existing path. O_NONBLOCK
  // lets Frames poll the master without hanging.
  void Plug() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    grantpt(master_);
    unlockpt(master_);
    std::filesystem::remove(link_);
    std::filesystem::create_symlink(ptsname(master_), link_);
  }
  // Closing the master hangs up the slave. The link stays behind, dangling, until the next Plug,
  // and -1 keeps the destructor from closing the descriptor twice.
  void Unplug() {
    if (master_ >= 0) close(master_);
    master_ = -1;
  }

  // The KISS frames the host has sent, decoded, as they come.
  std::vector<ax25::KissFrame> Frames(std::size_t atLeast) {
    // The decoder is a member, so a frame cut between two reads is completed by the next one. If
    // the wait runs out, fewer than atLeast frames come back.
    Eventually([&] {
      std::uint8_t buffer[512];
      const ssize_t n = read(master_, buffer, sizeof buffer);
      if (n > 0) decoder_.Feed(std::span(buffer, static_cast<std::size_t>(n)), frames_);
      return frames_.size() >= atLeast;
    });
    // Hands over all frames gathered, even beyond atLeast, and leaves none to be counted by the
    // next call.
    std::vector<ax25::KissFrame> out;
    out.swap(frames_);
    return out;
  }
  std::optional<ax25::Frame> NextFrame() {
    // Only the first frame is decoded; others that came in the same batch are dropped.
    const std::vector<ax25::KissFrame> frames = Frames(1);
    if (frames.empty()) return std::nullopt;
    return ax25::DecodeFrame(frames[0].payload).frame;
  }
  void Hear(const ax25::Frame& frame) {
    const auto bytes = ax25::EncodeKiss(0, ax25::KissCommand::kData, ax25::EncodeFrame(frame));
    ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

 private:
  std::string link_;
  int master_ = -1;
  ax25::KissDecoder decoder_;
  std::vector<ax25::KissFrame> frames_;
};

struct KissDeviceTest : ::testing::Test {
  KissDeviceTest() {
    // mkdtemp writes the folder's name over the X's, so this must be a writable array.
    char folder[] = "/tmp/toblix-kiss-XXXXXX";
    dir = mkdtemp(folder);
    link = dir + "/tnc";
  }
  ~KissDeviceTest() override {
    // Closed in the body because ring is declared after device and is therefore destroyed before
    // it.
    device.Close();
    std::filesystem::remove_all(dir);
  }

  void Type(std::string_view text) {
    for (char c : text)
      ASSERT_EQ(device.Send(static_cast<std::uint8_t>(c), 2000), tnc::SendResult::kSent);
  }
  std::string ReadUntil(std::string_view tail) { return testing::ReadUntil(ring, waker, tail); }
  tnc::LinkChange NextChange() { return testing::NextChange(device); }
  ax25::Frame FromPeer(ax25::FrameType type, bool command, bool pollFinal) {
    ax25::Frame frame;
    frame.destination = {"N0CALL", 0};
    frame.source = {"K1ABC", 0};
    frame.type = type;
    frame.command = command;
    frame.pollFinal = pollFinal;
    return frame;
  }

  std::string dir;
  std::string link;
  Waker waker;
  PosixClock clock;
  // Declared after waker and clock, which it is built from, so that they outlive it.
  KissSerialDevice device{waker, clock};
  tnc::RxRing ring;
};

TEST_F(KissDeviceTest, ANoSuchDeviceIsSaidSo) {
  const tnc::OpenResult result = device.Open("kiss:" + dir + "/none/N0CALL", {}, ring);
  EXPECT_EQ(result.failure, tnc::OpenFailure::kNoSuchDevice);
  // An AX.25 SSID ends at 15, so -99 is refused as an address and the detail shows the accepted
  // forms.
  EXPECT_EQ(device.Open("kiss:" + dir + "/N0CALL-99", {}, ring).detail,
            "not kiss+tcp://HOST:PORT/CALL or kiss:DEVICE/CALL");
  EXPECT_EQ(device.Open("kiss+tcp://127.0.0.1:1/N0CALL", {}, ring).failure,
            tnc::OpenFailure::kUnreachable);
}

TEST_F(KissDeviceTest, ConnectsCarriesLinesAndComesBackAfterAnUnplug) {
  PlugInTnc tnc(link);
  ASSERT_TRUE(
      device.Open("kiss:" + link + "/N0CALL", {9600, tnc::Parity::kNone, 8, 1}, ring).Opened());
  // Reduces each frame to its command and first payload byte; at(0) throws if a frame has no
  // payload.
  const auto parameters = [](const std::vector<ax25::KissFrame>& frames) {
    std::vector<std::pair<int, int>> out;
    for (const ax25::KissFrame& frame : frames)
      out.push_back({static_cast<int>(frame.command), frame.payload.at(0)});
    return out;
  };
  // KISS commands 1, 2, 3 and 5 set transmit delay, persistence, slot time and full duplex. The
  // comparison also fixes their order.
  const std::vector<std::pair<int, int>> atOpen = {{1, 30}, {2, 63}, {3, 10}, {5, 0}};
  EXPECT_EQ(parameters(tnc.Frames(4)), atOpen);

  Type("\r");
  EXPECT_TRUE(ReadUntil("cmd:").ends_with("cmd:"));
  Type("txdelay 40\r");
  EXPECT_EQ(parameters(tnc.Frames(1)), (std::vector<std::pair<int, int>>{{1, 40}}));
  Type("c k1abc\r");
  std::optional<ax25::Frame> sabm = tnc.NextFrame();
  ASSERT_TRUE(sabm);
  EXPECT_EQ(sabm->type, ax25::FrameType::kSABM);
  EXPECT_EQ(sabm->destination, (ax25::Callsign{"K1ABC", 0}));
  // A UA is a response, hence command false, and its final bit answers the poll of the SABM.
  tnc.Hear(FromPeer(ax25::FrameType::kUA, false, true));
  EXPECT_NE(ReadUntil("*** CONNECTED to K1ABC\r\n").find("*** CONNECTED to K1ABC"),
            std::string::npos);

  Type("hello\r");
  const std::optional<ax25::Frame> line = tnc.NextFrame();
  ASSERT_TRUE(line);
  EXPECT_EQ(line->type, ax25::FrameType::kI);
  EXPECT_EQ(std::string(line->info.begin(), line->info.end()), "hello\r");
  ax25::Frame answer = FromPeer(ax25::FrameType::kI, true, false);
  answer.nr = 1;
  const std::string text = "hi there\r";
  answer.info.assign(text.begin(), text.end());
  tnc.Hear(answer);
  EXPECT_TRUE(ReadUntil("hi there\r").ends_with("hi there\r"));

  // Unplugged: the session hears it, and a TNC plugged in again is told its parameters.
  tnc.Unplug();
  // The loss is awaited before Plug, so the device has noticed the old terminal's end before a new
  // one stands behind the link.
  EXPECT_EQ(NextChange(), tnc::LinkChange::kLost);
  tnc.Plug();
  EXPECT_EQ(NextChange(), tnc::LinkChange::kBack);
  EXPECT_EQ(parameters(tnc.Frames(4)), atOpen);
}

}  // namespace
}  // namespace toblix::platform
