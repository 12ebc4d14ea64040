// The network port against a listener on the loopback address that plays the far end: a
// raw stream, a COM-PORT server, a connection that drops and comes back, a host that does
// not answer. Real time, with every wait bounded (tests/support/device_waits.hpp).
#include "platform/network_serial_device.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/device_waits.hpp"
#include "support/loopback_listener.hpp"

namespace toblix::platform {

// Exercises a network serial device end to end against a peer held in the same process, and
// against a spawned ser2net. A fixture owns the device with its waker and receive ring, plus a
// loopback listener. A test opens the device on the listener's address, accepts the connection,
// then pushes bytes from either side and compares what comes out on the other. Accepting has to
// follow opening, and both need the listener up. The device makes progress on its own, so its
// state is polled with bounded waits instead of being read once.
void PrintTo(const NetworkAddress& a, std::ostream* os) {
  *os << (a.rfc2217 ? "rfc2217 " : "tcp ") << a.host << " port " << a.port;
}

namespace {

using testing::Collect;
using testing::Eventually;
using Bytes = std::vector<std::uint8_t>;

const tnc::LineParameters kLine{1200, tnc::Parity::kEven, 7, 2};

// Takes ints so that values above 127 and zero bytes can be written plainly; a string literal
// would end at the first zero.
std::string B(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes)
    s += static_cast<char>(b);
  return s;
}

// A listening socket on 127.0.0.1 at a port of the system's choosing, and the one
// connection it accepted last.
struct FarEnd {
  FarEnd() { Listen(0); }
  ~FarEnd() {
    Hang();
    if (listener >= 0) close(listener);
  }
  FarEnd(const FarEnd&) = delete;
  FarEnd& operator=(const FarEnd&) = delete;

  void Listen(int wanted) { listener = testing::ListenOnLoopback(wanted, port); }
  void StopListening() {
    close(listener);
    listener = -1;
  }
  bool Accept() {
    pollfd incoming{listener, POLLIN, 0};
    if (poll(&incoming, 1, testing::DevicePatienceMs()) != 1) return false;
    connection = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    return connection >= 0;
  }
  void Hang() {
    if (connection >= 0) close(connection);
    connection = -1;
  }
  void Write(const std::string& bytes) const {
    ASSERT_EQ(send(connection, bytes.data(), bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(bytes.size()));
  }
  // Reads until what came ends with `tail` or the patience ran out.
  std::string ReadUntil(const std::string& tail) {
    Eventually([&] {
      char buffer[512];
      const ssize_t n = recv(connection, buffer, sizeof buffer, 0);
      if (n > 0) got.append(buffer, static_cast<std::size_t>(n));
      return got.size() >= tail.size() && got.ends_with(tail);
    });
    return std::exchange(got, {});
  }
  std::string Address(const char* scheme) const {
    return std::string(scheme) + "127.0.0.1:" + std::to_string(port);
  }

  int listener = -1;
  int connection = -1;
  int port = 0;
  std::string got;
};

std::string AllByteValues() {
  std::string s;
  for (int b = 0; b < 256; ++b)
    s += static_cast<char>(b);
  return s;
}

Bytes AsBytes(const std::string& s) {
  return {s.begin(), s.end()};
}

struct NetworkDeviceTest : ::testing::Test {
  // Declared before the device, whose constructor takes it; members are built in this order.
  Waker waker;
  NetworkSerialDevice device{waker};
  tnc::RxRing ring;
  FarEnd far;

  void SendAll(const std::string& bytes) {
    for (char c : bytes)
      ASSERT_EQ(device.Send(static_cast<std::uint8_t>(c), 1000), tnc::SendResult::kSent);
  }
  // Returns kNone if nothing changed in time. The lambda keeps the value it took, because asking
  // again after the wait could find the change already consumed.
  tnc::LinkChange NextChange() {
    tnc::LinkChange change = tnc::LinkChange::kNone;
    Eventually([&] { return (change = device.TakeLinkChange()) != tnc::LinkChange::kNone; });
    return change;
  }
};

TEST(NetworkAddress, ParsesTheTwoFormsAndRefusesAnythingElse) {
  struct Case {
    const char* text;
    std::optional<NetworkAddress> expected;
  };
  // 65535 is the highest port accepted, while 065535 is refused although its value is in range. An
  // IPv6 host needs brackets, which are dropped from the parsed host: "[::1]:23" gives "::1", and
  // "::1:23" is refused.
  const std::vector<Case> cases = {
      {"tcp://localhost:2000", NetworkAddress{false, "localhost", "2000"}},
      {"rfc2217://10.0.0.5:7000", NetworkAddress{true, "10.0.0.5", "7000"}},
      {"tcp://[::1]:23", NetworkAddress{false, "::1", "23"}},
      {"tcp://pi.local:65535", NetworkAddress{false, "pi.local", "65535"}},
      {"tcp://pi.local:065535", std::nullopt},
      {"tcp://host", std::nullopt},
      {"tcp://:23", std::nullopt},
      {"tcp://host:", std::nullopt},
      {"tcp://host:0", std::nullopt},
      {"tcp://host:65536", std::nullopt},
      {"tcp://host:12a", std::nullopt},
      {"tcp://host:-1", std::nullopt},
      {"tcp://::1:23", std::nullopt},
      {"tcp://[::1]23", std::nullopt},
      {"tcp://-oOption:23", std::nullopt},
      {"tcp://host/dev:23", std::nullopt},
      {"tcp://ho st:23", std::nullopt},
      {"udp://host:23", std::nullopt},
      {"/dev/ttyUSB0", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ParseNetworkAddress(c.text), c.expected) << c.text;
  // Only the leading scheme counts here: a bare scheme passes without host or port, and one in the
  // middle of a device path does not.
  EXPECT_TRUE(LooksLikeNetworkAddress("rfc2217://"));
  EXPECT_FALSE(LooksLikeNetworkAddress("/dev/serial/by-id/usb-tcp://x"));
}

TEST_F(NetworkDeviceTest, RawStreamPassesEveryByteValueBothWays) {
  ASSERT_TRUE(device.Open(far.Address("tcp://"), kLine, ring).Opened());
  ASSERT_TRUE(far.Accept());
  const std::string all = AllByteValues();
  SendAll(all);
  EXPECT_EQ(far.ReadUntil(B({254, 255})), all);
  far.Write(all + all);
  EXPECT_EQ(Collect(ring, waker, 512), AsBytes(all + all));
}

// More than the ring holds, sent while the session takes nothing: the rest waits in the
// socket, and all of it arrives in order once the session reads, IAC doubled or not.
TEST_F(NetworkDeviceTest, AFullRingLeavesTheRestInTheConnection) {
  for (const char* scheme : {"tcp://", "rfc2217://"}) {
    SCOPED_TRACE(scheme);
    ASSERT_TRUE(device.Open(far.Address(scheme), kLine, ring).Opened());
    ASSERT_TRUE(far.Accept());
    const bool telnet = std::string_view(scheme) == "rfc2217://";
    std::string sent;
    std::string wire;
    // Makes 24570 bytes. Value 255 falls at 98 multiples of 251 and at 95 places where i % 256 is
    // 255, with no overlap, so the doubled form is 24763 bytes long.
    for (int i = 0; i < 3 * 8190; ++i) {
      const char c = static_cast<char>(i % 251 == 0 ? 255 : i % 256);
      sent += c;
      wire += c;
      if (telnet && c == static_cast<char>(255)) wire += c;
    }
    far.Write(wire);
    // Reading starts only once the ring is seen full; otherwise Collect could keep pace and the
    // overflow would go untested.
    ASSERT_TRUE(Eventually([&] { return ring.Room() == 0; }));
    EXPECT_EQ(Collect(ring, waker, sent.size()), AsBytes(sent));
    device.Close();
    far.Hang();
  }
}

TEST_F(NetworkDeviceTest, ComPortServerGetsTheLineAndGivesClearToSend) {
  ASSERT_TRUE(device.Open(far.Address("rfc2217://"), kLine, ring).Opened());
  ASSERT_TRUE(far.Accept());
  EXPECT_EQ(far.ReadUntil(B({255, 253, 3})),
            B({255, 251, 44, 255, 251, 0, 255, 251, 3, 255, 253, 0, 255, 253, 3}));
  far.Write(B({255, 253, 44, 255, 253, 0, 255, 251, 0}));
  const std::string settings = far.ReadUntil(B({255, 250, 44, 11, 0x10, 255, 240}));
  EXPECT_TRUE(settings.starts_with(B({255, 250, 44, 1, 0, 0, 0x04, 0xB0, 255, 240})));
  EXPECT_NE(settings.find(B({255, 250, 44, 3, 3, 255, 240})), std::string::npos);  // even
  ASSERT_TRUE(Eventually([&] { return device.ComPortAgreed(); }));

  // Every byte value both ways, IAC doubled on the wire.
  const std::string all = AllByteValues();
  SendAll(all);
  EXPECT_EQ(far.ReadUntil(B({254, 255, 255})), all + B({255}));
  far.Write(all + B({255}));
  EXPECT_EQ(Collect(ring, waker, 256), AsBytes(all));
  ASSERT_EQ(device.SendBlock(AsBytes(all + all), 1000), 512u);  // a block: the same on the wire
  EXPECT_EQ(far.ReadUntil(B({254, 255, 255})), all + B({255}) + all + B({255}));

  // Once clear-to-send has been up, low holds a byte back until the limit; high lets it go.
  far.Write(B({255, 250, 44, 107, 0x10, 255, 240, 255, 250, 44, 107, 0x00, 255, 240}));
  ASSERT_TRUE(Eventually([&] { return device.Send('x', 30) == tnc::SendResult::kTimedOut; }));
  EXPECT_EQ(device.SendBlock(AsBytes("xyz"), 30), 0u);
  far.Write(B({255, 250, 44, 107, 0x10, 255, 240}));
  ASSERT_TRUE(Eventually([&] { return device.Send('y', 30) == tnc::SendResult::kSent; }));
  EXPECT_TRUE(far.ReadUntil("y").ends_with("y"));

  device.Close();
  EXPECT_EQ(far.ReadUntil(B({255, 250, 44, 5, 12, 255, 240})),
            B({255, 250, 44, 5, 9, 255, 240, 255, 250, 44, 5, 12, 255, 240}));
}

// The far end reads nothing for a while, so a large block's wait runs out part of the way:
// the count says how many went, the byte after them is the one that timed out (it stays
// queued, as a byte of Send does), and the rest, sent again as the next block, arrives once
// and in order.
TEST_F(NetworkDeviceTest, ABlockCutShortByItsWaitSendsEachByteOnce) {
  for (const char* scheme : {"tcp://", "rfc2217://"}) {
    SCOPED_TRACE(scheme);
    const bool telnet = std::string_view(scheme) == "rfc2217://";
    const int small = 4096;
    setsockopt(far.listener, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    ASSERT_TRUE(device.Open(far.Address(scheme), kLine, ring).Opened());
    ASSERT_TRUE(far.Accept());
    if (telnet) far.ReadUntil(B({255, 253, 3}));
    Bytes block(16 << 20);
    std::string wire;
    for (std::size_t i = 0; i < block.size(); ++i) {
      block[i] = static_cast<std::uint8_t>(i % 253 == 0 ? 255 : (i * 7) % 256);
      wire += static_cast<char>(block[i]);
      if (telnet && block[i] == 255) wire += static_cast<char>(255);
    }
    const std::size_t went = device.SendBlock(block, 50);
    ASSERT_LT(went, block.size());
    std::string got;
    std::thread reader([&] {
      std::vector<char> buffer(1 << 16);
      while (got.size() < wire.size()) {
        pollfd in{far.connection, POLLIN, 0};
        if (poll(&in, 1, 10'000) != 1) return;
        const ssize_t n = recv(far.connection, buffer.data(), buffer.size(), 0);
        if (n <= 0) return;
        got.append(buffer.data(), static_cast<std::size_t>(n));
      }
    });
    const std::span<const std::uint8_t> rest = std::span(block).subspan(went + 1);
    EXPECT_EQ(device.SendBlock(rest, 10'000), rest.size());
    reader.join();
    EXPECT_TRUE(got == wire) << got.size() << " bytes of " << wire.size();
    device.Close();
    far.Hang();
  }
}

TEST_F(NetworkDeviceTest, AServerThatRefusesComPortStillCarriesData) {
  ASSERT_TRUE(device.Open(far.Address("rfc2217://"), kLine, ring).Opened());
  ASSERT_TRUE(far.Accept());
  far.ReadUntil(B({255, 253, 3}));
  // The refusal and the data go out together, so once "hello" has been collected the refusal ahead
  // of it has been handled too.
  far.Write(B({255, 254, 44}) + "hello");
  EXPECT_EQ(Collect(ring, waker, 5), AsBytes("hello"));
  SendAll("ok");
  EXPECT_EQ(far.ReadUntil("ok"), "ok");
  EXPECT_FALSE(device.ComPortAgreed());
}

TEST_F(NetworkDeviceTest, ADroppedConnectionIsReportedAndMadeAgain) {
  device.SetReconnectPauses(1, 1);
  ASSERT_TRUE(device.Open(far.Address("tcp://"), kLine, ring).Opened());
  ASSERT_TRUE(far.Accept());
  // Refused until the far end listens again: with a pause of a millisecond, a listener left
  // open would have the connection back before a busy test got to send.
  far.StopListening();
  far.Hang();
  EXPECT_EQ(NextChange(), tnc::LinkChange::kLost);
  const auto before = std::chrono::steady_clock::now();
  EXPECT_EQ(device.Send('x', 60'000), tnc::SendResult::kTimedOut);
  EXPECT_LT(std::chrono::steady_clock::now() - before, testing::Scaled(std::chrono::seconds(1)));

  far.Listen(far.port);
  ASSERT_TRUE(far.Accept());
  EXPECT_EQ(NextChange(), tnc::LinkChange::kBack);
  SendAll("again");
  EXPECT_EQ(far.ReadUntil("again"), "again");
  far.Write("back");
  EXPECT_EQ(Collect(ring, waker, 4), AsBytes("back"));
  EXPECT_EQ(device.TakeLinkChange(), tnc::LinkChange::kNone);
}

// Closing in the middle of a pause between two attempts to connect again.
TEST_F(NetworkDeviceTest, CloseIsPromptWhileTheFarEndIsGone) {
  device.SetReconnectPauses(60'000, 60'000);
  ASSERT_TRUE(device.Open(far.Address("tcp://"), kLine, ring).Opened());
  ASSERT_TRUE(far.Accept());
  far.Hang();
  far.StopListening();
  EXPECT_EQ(NextChange(), tnc::LinkChange::kLost);
  const auto before = std::chrono::steady_clock::now();
  device.Close();
  EXPECT_LT(std::chrono::steady_clock::now() - before, testing::Scaled(std::chrono::seconds(1)));
  EXPECT_FALSE(device.IsOpen());
}

TEST_F(NetworkDeviceTest, AHostThatDoesNotAnswerGivesTheReason) {
  // Built while the listener is up, then the listener is closed, which leaves a real port where
  // nothing listens and the connection is refused.
  const std::string address = far.Address("tcp://");
  far.StopListening();
  const tnc::OpenResult refused = device.Open(address, kLine, ring);
  EXPECT_EQ(refused.failure, tnc::OpenFailure::kUnreachable);
  EXPECT_EQ(refused.device, address);
  EXPECT_EQ(refused.detail, "Connection refused");
  const tnc::OpenResult malformed = device.Open("tcp://nowhere", kLine, ring);
  EXPECT_EQ(malformed.failure, tnc::OpenFailure::kOther);
  EXPECT_EQ(tnc::DescribeOpenFailure(malformed),
            "Cannot open tcp://nowhere: not tcp://HOST:PORT or rfc2217://HOST:PORT");
  EXPECT_EQ(device.Send('x', 10), tnc::SendResult::kTimedOut);
}

// The far end as it is met in the field: Debian's ser2net bridging a TCP port on the loopback
// address to a pseudo-terminal whose master the test holds, raw and with RFC 2217.
class Ser2netTest : public NetworkDeviceTest, public ::testing::WithParamInterface<bool> {
 protected:
  // A skip or failed assertion leaves this early and TearDown still runs, so it tests each
  // member's initial value before releasing anything.
  void SetUp() override {
    const char* program = "/usr/sbin/ser2net";
    struct stat st {};
    if (stat(program, &st) != 0) GTEST_SKIP() << "ser2net is not installed (scripts/install-deps)";
    master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    // Copied into a string because ptsname returns a buffer that a later call may overwrite.
    const std::string slave = ptsname(master);
    const int port = far.port;
    far.StopListening();  // the port is ser2net's now
    const std::string accepter = GetParam() ? "telnet(rfc2217),tcp" : "tcp";
    const std::string yaml = "connection: &tnc#  accepter: " + accepter + ",127.0.0.1," +
                             std::to_string(port) + "#  connector: serialdev," + slave +
                             ",9600n81,local";
    // ser2net removes its pid file when it ends, so the file must be one of our own.
    char folder[] = "/tmp/toblix-ser2net-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    dir = folder;
    const std::string pidFile = dir + "/ser2net.pid";
    // With -n ser2net stays in the foreground, so the spawned process id is the one TearDown can
    // signal and wait for.
    const char* argv[] = {program, "-n", "-u", "-P", pidFile.c_str(), "-Y", yaml.c_str(), nullptr};
    ASSERT_EQ(posix_spawn(&ser2net, program, nullptr, nullptr, const_cast<char**>(argv), environ),
              0);
    address =
        std::string(GetParam() ? "rfc2217://" : "tcp://") + "127.0.0.1:" + std::to_string(port);
  }
  void TearDown() override {
    device.Close();
    if (ser2net > 0) {
      kill(ser2net, SIGTERM);
      // Waiting reaps the child and makes sure it has finished with its pid file before the folder
      // is removed.
      waitpid(ser2net, nullptr, 0);
    }
    if (master >= 0) close(master);
    if (!dir.empty()) std::filesystem::remove_all(dir);
  }
  // May return more than `count` bytes, so an exact comparison also catches surplus output. The
  // master is non-blocking, and a failed read simply leads to another try.
  std::string ReadMaster(std::size_t count) {
    std::string got;
    Eventually([&] {
      char buffer[512];
      const ssize_t n = read(master, buffer, sizeof buffer);
      if (n > 0) got.append(buffer, static_cast<std::size_t>(n));
      return got.size() >= count;
    });
    return got;
  }

  int master = -1;
  pid_t ser2net = 0;
  std::string dir;
  std::string address;
};

TEST_P(Ser2netTest, EveryByteValuePassesBothWays) {
  // ser2net listens a moment after it starts.
  ASSERT_TRUE(Eventually([&] { return device.Open(address, kLine, ring).Opened(); }));
  if (GetParam()) {
    ASSERT_TRUE(Eventually([&] { return device.ComPortAgreed(); }));
  }
  // All eight bits survive although kLine asks for seven, since a pseudo-terminal does no framing
  // of characters.
  const std::string all = AllByteValues();
  SendAll(all);
  EXPECT_EQ(ReadMaster(256), all);
  ASSERT_EQ(write(master, all.data(), all.size()), 256);
  EXPECT_EQ(Collect(ring, waker, 256), AsBytes(all));
}

INSTANTIATE_TEST_SUITE_P(RawAndRfc2217, Ser2netTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& p) {
                           return p.param ? "Rfc2217" : "Raw";
                         });

}  // namespace
}  // namespace toblix::platform
