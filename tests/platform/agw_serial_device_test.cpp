// The AGW port against a scripted AGW server on the loopback address: the greeting and its
// failures, the built-in TNC's answers through the ring, a connection and its data, flow
// held back by the modem's outstanding count, and a server that goes away and comes back.
// Real time, with every wait bounded (tests/support/device_waits.hpp).
#include "platform/agw_serial_device.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "agw/agw_frame.hpp"
#include "platform/network_serial_device.hpp"
#include "platform/posix_clock.hpp"
#include "support/device_waits.hpp"
#include "support/loopback_listener.hpp"

namespace toblix::platform {
namespace {

using testing::Collect;
using testing::Eventually;

std::vector<std::uint8_t> Text(std::string_view s) {
  return {s.begin(), s.end()};
}

// Plays a modem's AGW port: answers the greeting (or refuses the call), connects at once,
// echoes data back prefixed with "echo:", and reports as outstanding what the test sets.
class ScriptedAgwServer {
 public:
  ScriptedAgwServer() { Listen(0); }
  ~ScriptedAgwServer() { Stop(); }

  void Listen(int wanted) {
    listener_ = testing::ListenOnLoopback(wanted, port);
    stop_ = false;
    thread_ = std::thread([this] { Serve(); });
  }
  // Goes away: the connection drops and nothing listens.
  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (listener_ >= 0) close(listener_);
    listener_ = -1;
  }
  std::string Address(const char* call = "N0CALL-3") const {
    return "agw://127.0.0.1:" + std::to_string(port) + "/" + call;
  }
  std::string Kinds() {
    std::lock_guard lock(mutex_);
    std::string kinds;
    for (const agw::AgwFrame& f : frames_)
      kinds += f.kind;
    return kinds;
  }
  std::string DataSent() {
    std::lock_guard lock(mutex_);
    std::string data;
    for (const agw::AgwFrame& f : frames_) {
      if (f.kind == 'D') data.append(f.data.begin(), f.data.end());
    }
    return data;
  }
  std::size_t Count(char kind) {
    const std::string kinds = Kinds();
    return static_cast<std::size_t>(std::count(kinds.begin(), kinds.end(), kind));
  }

  int port = 0;
  std::atomic<bool> refuse{false};
  std::atomic<bool> echo{true};
  std::atomic<std::uint32_t> outstanding{0};

 private:
  void Serve() {
    int connection = -1;
    agw::AgwFrameReader reader;
    while (!stop_) {
      const int fd = connection >= 0 ? connection : listener_;
      pollfd ready{fd, POLLIN, 0};
      if (poll(&ready, 1, 10) != 1) continue;
      if (connection < 0) {
        connection = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        reader = agw::AgwFrameReader();
        continue;
      }
      std::uint8_t buffer[4096];
      const ssize_t n = recv(connection, buffer, sizeof buffer, 0);
      if (n <= 0) {
        close(connection);
        connection = -1;
        continue;
      }
      reader.Feed({buffer, static_cast<std::size_t>(n)});
      while (std::optional<agw::AgwFrame> frame = reader.Take())
        Answer(*frame, connection);
    }
    if (connection >= 0) close(connection);
  }
  void Answer(const agw::AgwFrame& f, int connection) {
    {
      std::lock_guard lock(mutex_);
      frames_.push_back(f);
    }
    std::vector<std::uint8_t> out;
    const auto reply = [&](char kind, std::string from, std::string to,
                           std::vector<std::uint8_t> data) {
      agw::AppendAgwFrame({0, kind, 0, std::move(from), std::move(to), std::move(data)}, out);
    };
    switch (f.kind) {
      case 'R':
        reply('R', "", "", {1, 0, 0, 0, 6, 0, 0, 0});
        break;
      case 'G':
        reply('G', "", "", Text("1;Port1 simulated;"));
        break;
      case 'X':
        reply('X', f.from, "", {static_cast<std::uint8_t>(refuse ? 0 : 1)});
        break;
      case 'C':
        reply('C', f.to, f.from, Text("*** CONNECTED To Station " + f.to + "\r"));
        break;
      case 'D':
        if (echo) {
          std::vector<std::uint8_t> data = Text("echo:");
          data.insert(data.end(), f.data.begin(), f.data.end());
          reply('D', f.to, f.from, data);
        }
        break;
      case 'Y': {
        const std::uint32_t n = outstanding;
        reply('Y', f.from, f.to, {static_cast<std::uint8_t>(n), 0, 0, 0});
        break;
      }
      case 'd':
        reply('d', f.to, f.from, Text("*** DISCONNECTED From Station " + f.to + "\r"));
        break;
      default:
        break;
    }
    if (!out.empty()) send(connection, out.data(), out.size(), MSG_NOSIGNAL);
  }

  int listener_ = -1;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<agw::AgwFrame> frames_;
};

struct AgwDeviceTest : ::testing::Test {
  Waker waker;
  PosixClock clock;
  AgwSerialDevice device{waker, clock};
  tnc::RxRing ring;
  ScriptedAgwServer server;

  void Type(std::string_view text) {
    for (char c : text)
      ASSERT_EQ(device.Send(static_cast<std::uint8_t>(c), 2000), tnc::SendResult::kSent);
  }
  std::string ReadUntil(std::string_view tail) { return testing::ReadUntil(ring, waker, tail); }
  tnc::LinkChange NextChange() { return testing::NextChange(device); }
};

TEST(AgwAddress, ParsesHostPortAndCallAndRefusesTheRest) {
  const std::optional<AgwAddress> v4 = ParseAgwAddress("agw://127.0.0.1:8000/n0call-3");
  ASSERT_TRUE(v4);
  EXPECT_EQ(v4->host, "127.0.0.1");
  EXPECT_EQ(v4->port, "8000");
  EXPECT_EQ(v4->call, (ax25::Callsign{"N0CALL", 3}));
  const std::optional<AgwAddress> v6 = ParseAgwAddress("agw://[::1]:8000/K1ABC");
  ASSERT_TRUE(v6);
  EXPECT_EQ(v6->host, "::1");
  for (const char* bad : {"agw://127.0.0.1:8000", "agw://127.0.0.1:8000/", "agw://host/N0CALL",
                          "agw://::1:8000/N0CALL", "agw://h:8000/TOOLONGCALL", "tcp://h:1/N0CALL",
                          "agw://-o:8000/N0CALL", "agw://h:8000/N0CALL-16"})
    EXPECT_FALSE(ParseAgwAddress(bad)) << bad;
  EXPECT_TRUE(LooksLikeNetworkAddress("agw://"));
}

TEST_F(AgwDeviceTest, OpeningSaysWhyItFailed) {
  server.refuse = true;
  tnc::OpenResult refused = device.Open(server.Address(), ring);
  EXPECT_EQ(refused.failure, tnc::OpenFailure::kOther);
  EXPECT_EQ(refused.detail, "the AGW server refused the call N0CALL-3");
  EXPECT_EQ(device.Open("agw://127.0.0.1:8000/N0/CALL", ring).detail, "not agw://HOST:PORT/CALL");

  // Something that is not an AGW server.
  int otherPort = 0;
  const int listener = testing::ListenOnLoopback(0, otherPort);
  std::thread talker([&] {
    const int c = accept(listener, nullptr, nullptr);
    const std::string banner(64, 'x');
    send(c, banner.data(), banner.size(), MSG_NOSIGNAL);
    poll(nullptr, 0, 200);
    close(c);
  });
  const std::string other = "agw://127.0.0.1:" + std::to_string(otherPort) + "/K1A";
  EXPECT_EQ(device.Open(other, ring).detail, "not an AGW server");
  talker.join();
  close(listener);

  server.Stop();
  EXPECT_EQ(device.Open(server.Address(), ring).failure, tnc::OpenFailure::kUnreachable);
  EXPECT_FALSE(device.IsOpen());
}

TEST_F(AgwDeviceTest, TheBuiltInTncConnectsAndCarriesLinesBothWays) {
  ASSERT_TRUE(device.Open(server.Address(), ring).Opened());
  EXPECT_EQ(server.Kinds().substr(0, 3), "RGX");
  Type("\r");
  EXPECT_EQ(ReadUntil("cmd:"), "\r\ncmd:");
  Type("c k1abc\r");
  EXPECT_EQ(ReadUntil("*** CONNECTED to K1ABC\r\n"), "c k1abc\r\n*** CONNECTED to K1ABC\r\n");
  Type("hello\r");
  EXPECT_EQ(ReadUntil("echo:hello\r"), "echo:hello\r");
  Type(
      "\x03"
      "d\r");
  EXPECT_EQ(ReadUntil("*** DISCONNECTED\r\ncmd:"), "\r\ncmd:d\r\n*** DISCONNECTED\r\ncmd:");
}

// While the modem holds a window of frames, the TNC takes one packet more and then holds the
// session's sends, as a serial TNC holds clear-to-send low; they go once the modem drains.
TEST_F(AgwDeviceTest, SendsWaitWhileTheModemHoldsAWindowOfFrames) {
  ASSERT_TRUE(device.Open(server.Address(), ring).Opened());
  Type("c k1abc\r");
  ReadUntil("CONNECTED to K1ABC\r\n");
  server.echo = false;
  server.outstanding = 7;
  Type("t\r");  // not a command in converse mode: a line of data, which fills the count
  // Asked again only once the first answer (7) is in: the TNC knows the window is full.
  ASSERT_TRUE(Eventually([&] { return server.Count('Y') >= 2; }));
  Type("\x03t\r");
  const std::string block(128, 'b');
  const std::size_t first = device.SendBlock(Text(block), 2000);
  EXPECT_EQ(first, block.size());
  EXPECT_EQ(device.Send('z', 100), tnc::SendResult::kTimedOut);
  EXPECT_EQ(server.DataSent(), "t\r");
  server.outstanding = 0;
  EXPECT_EQ(device.Send('b', 2000), tnc::SendResult::kSent);
  ASSERT_TRUE(Eventually([&] { return server.DataSent() == "t\r" + block + "b"; }));
}

TEST_F(AgwDeviceTest, AServerThatGoesAwayIsReportedAndFoundAgain) {
  device.SetReconnectPauses(1, 20);
  ASSERT_TRUE(device.Open(server.Address(), ring).Opened());
  const int port = server.port;
  server.Stop();
  EXPECT_EQ(NextChange(), tnc::LinkChange::kLost);
  EXPECT_EQ(device.Send('\r', 2000), tnc::SendResult::kTimedOut);
  server.Listen(port);
  EXPECT_EQ(NextChange(), tnc::LinkChange::kBack);
  Type("\r");
  EXPECT_TRUE(ReadUntil("cmd:").ends_with("\r\ncmd:"));
  EXPECT_EQ(server.Count('X'), 2u);  // registered again on the new connection
}

}  // namespace
}  // namespace toblix::platform
