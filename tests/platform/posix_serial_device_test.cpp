// The Linux serial device against pseudo-terminals: the test holds the master side and plays
// the TNC. These are integration tests on real time: every wait polls against a deadline of
// a few seconds and returns as soon as its condition holds.
#include "platform/posix_serial_device.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/port_router.hpp"
#include "platform/posix_clock.hpp"
#include "platform/wait_set.hpp"
#include "support/device_waits.hpp"

namespace toblix::platform {
namespace {

using Bytes = std::vector<std::uint8_t>;
using std::chrono::steady_clock;
using testing::Collect;
using testing::DevicePatience;
using testing::DevicePatienceMs;
using testing::Eventually;

const tnc::LineParameters kLine{9600, tnc::Parity::kNone, 8, 1};

// The master side of a pseudo-terminal, non-blocking, and the path of its slave.
struct Pty {
  Pty() {
    master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0) slave = ptsname(master);
  }
  ~Pty() { HangUp(); }
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;
  void HangUp() {
    if (master >= 0) close(master);
    master = -1;
  }
  int master = -1;
  std::string slave;
};

bool WriteAll(int fd, const Bytes& bytes) {
  std::size_t done = 0;
  const auto deadline = steady_clock::now() + DevicePatience();
  while (done < bytes.size() && steady_clock::now() < deadline) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    pollfd out{fd, POLLOUT, 0};
    poll(&out, 1, 10);
  }
  return done == bytes.size();
}

Bytes ReadAtLeast(int fd, std::size_t count) {
  Bytes got;
  Eventually([&] {
    std::uint8_t buffer[512];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) got.insert(got.end(), buffer, buffer + n);
    return got.size() >= count;
  });
  return got;
}

Bytes Pattern(std::size_t count) {
  Bytes bytes(count);
  for (std::size_t i = 0; i < count; ++i)
    bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
  return bytes;
}

struct SerialDeviceTest : ::testing::Test {
  void SetUp() override {
    ASSERT_GE(pty.master, 0);
    ASSERT_FALSE(pty.slave.empty());
  }
  std::unique_ptr<PosixSerialDevice> Device(std::vector<std::string> lockDirs = {},
                                            std::string port2 = "/nonexistent/ttyS1") {
    return std::make_unique<PosixSerialDevice>(SerialDevicePaths{pty.slave, std::move(port2)},
                                               waker, std::move(lockDirs));
  }

  Pty pty;
  Waker waker;
  std::unique_ptr<tnc::RxRing> ring = std::make_unique<tnc::RxRing>();
};

TEST_F(SerialDeviceTest, EveryByteValueArrivesInOrderAndWakesTheLoop) {
  auto device = Device();
  ASSERT_TRUE(device->Open(1, kLine, *ring).Opened());
  Bytes all;
  for (int round = 0; round < 2; ++round) {
    for (int v = 0; v < 256; ++v)
      all.push_back(static_cast<std::uint8_t>(v));
  }
  // The loop goes to sleep before anything arrives: the first read must wake it.
  ASSERT_TRUE(waker.BeginWait());
  ASSERT_TRUE(WriteAll(pty.master, all));
  pollfd wake{waker.Fd(), POLLIN, 0};
  EXPECT_EQ(poll(&wake, 1, DevicePatienceMs()), 1);
  waker.EndWait();
  EXPECT_EQ(Collect(*ring, waker, all.size()), all);
}

// While the loop is busy the receive thread does not signal; a loop about to sleep finds the
// bytes that came meanwhile instead of sleeping on them.
TEST_F(SerialDeviceTest, TheLoopIsWokenOnlyWhileItWaits) {
  auto device = Device();
  ASSERT_TRUE(device->Open(1, kLine, *ring).Opened());
  ASSERT_TRUE(WriteAll(pty.master, Pattern(100)));
  ASSERT_TRUE(Eventually([&] { return ring->Count() == 100; }));
  pollfd wake{waker.Fd(), POLLIN, 0};
  EXPECT_EQ(poll(&wake, 1, 0), 0);
  EXPECT_FALSE(waker.BeginWait());
  EXPECT_EQ(Collect(*ring, waker, 100), Pattern(100));

  ASSERT_TRUE(waker.BeginWait());
  ASSERT_TRUE(WriteAll(pty.master, Pattern(10)));
  EXPECT_EQ(poll(&wake, 1, DevicePatienceMs()), 1);
  waker.EndWait();
}

// Until the thread tid sleeps in epoll_wait (the loop of these tests in its wait set, or the
// receive thread waiting for the device), so that what is written next comes while it
// sleeps; false if it does not within the patience. Each of those sleeps lasts until
// something wakes it, so once seen it holds until the write.
bool AsleepSoon(pid_t tid) {
  const std::string task = "/proc/self/task/" + std::to_string(tid);
  // In epoll_wait alone is not enough: a thread that has just entered it, and is kept from
  // running on a busy machine before it joins the wait set's queue, is not yet the one the
  // kernel wakes. Asleep there (state S) it has joined the queue.
  const auto sleeping = [&task] {
    std::ifstream stat(task + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const std::size_t end = text.rfind(')');
    return end != std::string::npos && end + 2 < text.size() && text[end + 2] == 'S';
  };
  const auto inEpollWait = [&task] {
    std::ifstream file(task + "/syscall");
    long call = -1;
    file >> call;  // "running" while it runs: no number
    return file && (call == SYS_epoll_wait || call == SYS_epoll_pwait
#ifdef SYS_epoll_pwait2
                    || call == SYS_epoll_pwait2
#endif
                   );
  };
  return Eventually([&] { return sleeping() && inEpollWait(); });
}

// A line that comes while the loop sleeps on an empty ring is read by the loop itself; bytes
// already queued are the receive thread's to tell of, so the device is not watched then.
TEST_F(SerialDeviceTest, TheSleepingLoopTakesALineItselfFromAnEmptyRing) {
  auto device = Device();
  ASSERT_TRUE(device->Open(1, kLine, *ring).Opened());
  WaitSet set;
  ASSERT_TRUE(set.Add(waker.Fd(), 0));
  ASSERT_TRUE(waker.BeginWait());
  ASSERT_GE(WatchDirectSource(set, waker, 1, true).fd, 0);
  const pid_t loop = gettid();
  std::thread tnc([&] {
    EXPECT_TRUE(AsleepSoon(loop));
    WriteAll(pty.master, {'7', '3', '\r'});
  });
  WaitSet::Events events;
  EXPECT_GT(set.Wait(DevicePatienceMs(), events), 0);
  waker.EndWait();
  tnc.join();
  ASSERT_NE(events[1], 0u) << "the thread was woken, not the sleeping loop";
  EXPECT_TRUE(waker.EndDirect(true));
  EXPECT_EQ(ring->Count(), 3);
  EXPECT_EQ(waker.WatchDirect().fd, -1);
  EXPECT_EQ(Collect(*ring, waker, 3), (Bytes{'7', '3', '\r'}));
}

// A loop that watches the device but is not woken by it (it is busy, or its watch was lost)
// does not keep the line from the program: after a pause the receive thread reads it.
TEST_F(SerialDeviceTest, ALineTheWatchingLoopNeverTakesIsReadByTheThread) {
  auto device = Device();
  ASSERT_TRUE(device->Open(1, kLine, *ring).Opened());
  ASSERT_GE(waker.WatchDirect().fd, 0);
  ASSERT_TRUE(WriteAll(pty.master, {'7', '3', '\r'}));
  EXPECT_TRUE(Eventually([&] { return ring->Count() == 3; }));
  waker.EndDirect(false);
  EXPECT_EQ(Collect(*ring, waker, 3), (Bytes{'7', '3', '\r'}));
}

// The device's receive thread: the one thread of the process besides the test's own.
pid_t ReceiveThread() {
  std::vector<pid_t> others;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    const pid_t tid = std::stoi(task.path().filename().string());
    if (tid != gettid()) others.push_back(tid);
  }
  EXPECT_EQ(others.size(), 1u);
  return others.empty() ? -1 : others.front();
}

// A line that comes while the loop sleeps wakes the loop, not the thread; what the loop does
// not take (more than its one read, the end of the device) is the thread's all the same,
// although the thread was not woken for it.
TEST_F(SerialDeviceTest, TheSleepingLoopIsTheOneWokenAndWhatItLeavesIsTheThreads) {
  auto device = Device();
  ASSERT_TRUE(device->Open(1, kLine, *ring).Opened());
  // Within what a pseudo-terminal hands on at once (its buffers hold 1792 bytes each): a
  // burst that came in two pieces would wake the thread for the second while a loop woken by
  // the first had yet to run, and a loop kept from its turn on a crowded machine would then
  // find the bytes taken.
  const Bytes burst = Pattern(1500);
  const pid_t loop = gettid();
  std::thread tnc([&] {
    EXPECT_TRUE(AsleepSoon(loop));
    WriteAll(pty.master, burst);
  });
  std::size_t directTakes = 0;
  EXPECT_EQ(Collect(*ring, waker, burst.size(), SIZE_MAX, &directTakes), burst);
  tnc.join();
  EXPECT_GE(directTakes, 1u) << "the thread was woken, not the sleeping loop";
  // The thread's word of its last read may still be on its way: once it sleeps again, that
  // word has come and is taken, so that the next sleep ends for the hang-up alone.
  ASSERT_TRUE(AsleepSoon(ReceiveThread()));
  waker.Drain();

  WaitSet set;
  ASSERT_TRUE(set.Add(waker.Fd(), 0));
  ASSERT_TRUE(waker.BeginWait());
  ASSERT_GE(WatchDirectSource(set, waker, 1, true).fd, 0);
  std::thread hangUp([&] {
    EXPECT_TRUE(AsleepSoon(loop));
    pty.HangUp();
  });
  WaitSet::Events events;
  EXPECT_GT(set.Wait(DevicePatienceMs(), events), 0);
  waker.EndWait();
  hangUp.join();
  waker.EndDirect(events[1] != 0);
  EXPECT_TRUE(Eventually([&] { return device->Vanished(); }));
}

// The loop and the receive thread take turns at reading, the loop whenever it sleeps on an
// empty ring and the thread while it is busy: no byte may be lost, doubled or reordered.
TEST_F(SerialDeviceTest, BytesKeepTheirOrderWhileTheLoopAndTheThreadTakeTurns) {
  auto device = Device();
  ASSERT_TRUE(device->Open(1, kLine, *ring).Opened());
  const Bytes sent = Pattern(100'000);
  std::thread writer([&] {
    // In pieces, so that the loop finds the ring empty between them now and then.
    for (std::size_t at = 0; at < sent.size(); at += 1000) {
      WriteAll(pty.master, Bytes(sent.begin() + static_cast<std::ptrdiff_t>(at),
                                 sent.begin() + static_cast<std::ptrdiff_t>(at + 1000)));
      std::this_thread::yield();
    }
  });
  std::size_t directTakes = 0;
  const Bytes got = Collect(*ring, waker, sent.size(), 700, &directTakes);
  writer.join();
  EXPECT_EQ(got, sent);
  EXPECT_GT(directTakes, 0u);
}

TEST_F(SerialDeviceTest, SentBytesArriveUnchanged) {
  auto device = Device();
  ASSERT_TRUE(device->Open(1, kLine, *ring).Opened());
  Bytes all;
  for (int v = 0; v < 256; ++v) {
    all.push_back(static_cast<std::uint8_t>(v));
    ASSERT_EQ(device->Send(static_cast<std::uint8_t>(v), DevicePatienceMs()),
              tnc::SendResult::kSent)
        << v;
  }
  EXPECT_EQ(ReadAtLeast(pty.master, all.size()), all);
}

TEST(MakeRawLine, SetsTheLineFromTheParametersAndLeavesNothingCooked) {
  struct Case {
    tnc::LineParameters line;
    speed_t speed;
    tcflag_t frame;  // CSIZE, PARENB, PARODD and CSTOPB
  };
  const Case cases[] = {
      {{110, tnc::Parity::kNone, 8, 1}, B110, CS8},
      {{150, tnc::Parity::kNone, 8, 1}, B150, CS8},
      {{300, tnc::Parity::kEven, 7, 1}, B300, CS7 | PARENB},
      {{600, tnc::Parity::kOdd, 7, 2}, B600, CS7 | PARENB | PARODD | CSTOPB},
      {{1200, tnc::Parity::kOdd, 8, 1}, B1200, CS8 | PARENB | PARODD},
      {{2400, tnc::Parity::kNone, 8, 2}, B2400, CS8 | CSTOPB},
      {{4800, tnc::Parity::kEven, 8, 1}, B4800, CS8 | PARENB},
      {{9600, tnc::Parity::kNone, 8, 1}, B9600, CS8},
      {{19200, tnc::Parity::kNone, 8, 1}, B9600, CS8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line.baud);
    // Start from a cooked line with everything switched on that must go.
    termios t{};
    t.c_iflag = IXON | IXOFF | IXANY | ICRNL | INLCR | IGNCR | ISTRIP | INPCK | BRKINT | IGNPAR |
                IGNBRK | PARMRK | IUCLC;
    t.c_oflag = OPOST | ONLCR | OCRNL;
    t.c_lflag = ISIG | ICANON | ECHO | ECHONL | IEXTEN;
    t.c_cflag = CRTSCTS | PARENB | PARODD | CSTOPB | CS5;
    MakeRawLine(t, c.line);
    EXPECT_EQ(cfgetospeed(&t), c.speed);
    EXPECT_EQ(cfgetispeed(&t), c.speed);
    EXPECT_EQ(t.c_cflag & (CSIZE | PARENB | PARODD | CSTOPB), c.frame);
    EXPECT_EQ(t.c_cflag & (CREAD | CLOCAL | CRTSCTS), static_cast<tcflag_t>(CREAD | CLOCAL));
    EXPECT_EQ(t.c_iflag, 0u);
    EXPECT_EQ(t.c_oflag & (OPOST | ONLCR | OCRNL), 0u);
    EXPECT_EQ(t.c_lflag & (ISIG | ICANON | ECHO | ECHONL | IEXTEN), 0u);
    EXPECT_EQ(t.c_cc[VMIN], 1);
    EXPECT_EQ(t.c_cc[VTIME], 0);
  }
}

TEST_F(SerialDeviceTest, SendGivesUpWhenTheTransmitterStaysBusyForTheLimit) {
  auto device = Device();
  ASSERT_TRUE(device->Open(1, kLine, *ring).Opened());
  // Nobody reads the master, so the device's output buffer fills up.
  std::size_t sent = 0;
  while (sent < 1'000'000 && device->Send('z', 50) == tnc::SendResult::kSent)
    ++sent;
  ASSERT_LT(sent, 1'000'000u);
  EXPECT_EQ(ReadAtLeast(pty.master, sent).size(), sent);
  EXPECT_EQ(device->Send('!', DevicePatienceMs()), tnc::SendResult::kSent);
  EXPECT_EQ(ReadAtLeast(pty.master, 1), Bytes{'!'});
}

TEST_F(SerialDeviceTest, ABlockGoesOutWholeOrSaysHowMuchWentBeforeTheWaitRanOut) {
  auto device = Device();
  ASSERT_TRUE(device->Open(1, kLine, *ring).Opened());
  const Bytes small = Pattern(300);
  ASSERT_EQ(device->SendBlock(small, DevicePatienceMs()), small.size());
  EXPECT_EQ(ReadAtLeast(pty.master, small.size()), small);
  // Nobody reads the master: the block stops where the device's buffer is full, and exactly
  // the bytes it counts have gone, in order.
  const Bytes big = Pattern(1'000'000);
  const std::size_t sent = device->SendBlock(big, 50);
  ASSERT_GT(sent, 0u);
  ASSERT_LT(sent, big.size());
  EXPECT_EQ(ReadAtLeast(pty.master, sent),
            Bytes(big.begin(), big.begin() + static_cast<std::ptrdiff_t>(sent)));
}

// The router in front of the local device must hand a block on whole, or every send would
// go byte by byte with a poll each.
TEST_F(SerialDeviceTest, ThePortRouterHandsABlockToTheLocalDeviceWhole) {
  struct Recording : PosixSerialDevice {
    using PosixSerialDevice::PosixSerialDevice;
    std::size_t SendBlock(std::span<const std::uint8_t> bytes, Millis limit) override {
      blocks.push_back(bytes.size());
      return PosixSerialDevice::SendBlock(bytes, limit);
    }
    std::vector<std::size_t> blocks;
  };
  const SerialDevicePaths paths{pty.slave, "/nonexistent/ttyS1"};
  Recording local(paths, waker);
  NetworkSerialDevice network(waker);
  PosixClock clock;
  AgwSerialDevice agw(waker, clock);
  KissSerialDevice kiss(waker, clock);
  PortRouter router(paths, local, network, agw, kiss);
  ASSERT_TRUE(router.Open(1, kLine, *ring).Opened());
  const Bytes block = Pattern(258);
  EXPECT_EQ(router.SendBlock(block, DevicePatienceMs()), block.size());
  EXPECT_EQ(local.blocks, std::vector<std::size_t>{258});
  EXPECT_EQ(ReadAtLeast(pty.master, block.size()), block);
  router.Close();
}

TEST_F(SerialDeviceTest, SetsTheDeviceLineRaw) {
  // A descriptor of our own, opened before the device's exclusive open, to look at the line.
  // A pseudo-terminal keeps speed and stop bits but always reports eight bits, no parity.
  const int watcher = open(pty.slave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(watcher, 0);
  auto device = Device();
  ASSERT_TRUE(device->Open(1, {1200, tnc::Parity::kEven, 7, 2}, *ring).Opened());
  termios t{};
  ASSERT_EQ(tcgetattr(watcher, &t), 0);
  EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B1200));
  EXPECT_EQ(t.c_cflag & (CSTOPB | CLOCAL | CREAD), static_cast<tcflag_t>(CSTOPB | CLOCAL | CREAD));
  EXPECT_EQ(t.c_iflag & (IXON | IXOFF | ICRNL | INLCR | IGNCR), 0u);
  EXPECT_EQ(t.c_oflag & OPOST, 0u);
  EXPECT_EQ(t.c_lflag & (ISIG | ICANON | ECHO | IEXTEN), 0u);
  device->Close();
  close(watcher);
}

TEST_F(SerialDeviceTest, ASecondOpenOfTheSameDeviceFails) {
  auto first = Device();
  auto second = Device();
  ASSERT_TRUE(first->Open(1, kLine, *ring).Opened());
  tnc::RxRing other;
  const tnc::OpenResult refused = second->Open(1, kLine, other);
  EXPECT_EQ(refused.failure, tnc::OpenFailure::kInUse);
  EXPECT_EQ(refused.holderPid, 0);  // no lock file to name the holder
  first->Close();
  EXPECT_TRUE(second->Open(1, kLine, other).Opened());
  second->Close();
}

TEST_F(SerialDeviceTest, Port2UsesItsOwnDeviceOrFallsBackToPort1) {
  Pty second;
  ASSERT_FALSE(second.slave.empty());
  struct Case {
    int port;
    std::string port2;
    std::string expected;
  };
  const Case cases[] = {
      {1, second.slave, pty.slave},
      {2, second.slave, second.slave},
      {2, "/nonexistent/ttyS1", pty.slave},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.port2);
    auto device = Device({}, c.port2);
    ASSERT_TRUE(device->Open(c.port, kLine, *ring).Opened());
    EXPECT_EQ(device->OpenPath(), c.expected);
    device->Close();
    EXPECT_EQ(device->OpenPath(), "");
  }
}

TEST_F(SerialDeviceTest, MissingDeviceDoesNotOpen) {
  PosixSerialDevice device({"/nonexistent/ttyS0", "/nonexistent/ttyS1"}, waker, {});
  const tnc::OpenResult result = device.Open(2, kLine, *ring);
  EXPECT_EQ(result.failure, tnc::OpenFailure::kNoSuchDevice);
  EXPECT_EQ(result.device, "/nonexistent/ttyS0");
  EXPECT_EQ(result.missingPort2, "/nonexistent/ttyS1");
  EXPECT_EQ(device.Send('x', 60'000), tnc::SendResult::kTimedOut);
  device.Close();
}

TEST_F(SerialDeviceTest, AFailedOpenSaysWhy) {
  char folder[] = "/tmp/toblix-open-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string dir = folder;
  const std::string plainFile = dir + "/file";
  std::ofstream(plainFile) << "not a line";
  const std::string locked = dir + "/locked";
  std::ofstream(locked).close();
  std::filesystem::permissions(locked, std::filesystem::perms::none);
  struct Case {
    std::string path;
    tnc::OpenFailure failure;
  };
  std::vector<Case> cases = {
      {"/nonexistent/ttyS0", tnc::OpenFailure::kNoSuchDevice},
      {"/dev/null", tnc::OpenFailure::kNotSerial},
      {plainFile, tnc::OpenFailure::kNotSerial},
      {dir, tnc::OpenFailure::kNotSerial},
  };
  // Root opens whatever its permissions say.
  if (geteuid() != 0) cases.push_back({locked, tnc::OpenFailure::kPermissionDenied});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    PosixSerialDevice device({c.path, c.path}, waker, {});
    const tnc::OpenResult result = device.Open(1, kLine, *ring);
    EXPECT_EQ(result.failure, c.failure);
    EXPECT_EQ(result.device, c.path);
    EXPECT_EQ(result.missingPort2, "");
    EXPECT_EQ(device.OpenPath(), "");
  }
  std::filesystem::remove_all(dir);
}

// The terminal the program runs in, by its own name or as /dev/tty, is refused: read as the
// TNC's line it would eat the operator's keys. The check runs in a child that has the pty as
// its controlling terminal.
TEST_F(SerialDeviceTest, TheProgramsOwnTerminalIsRefused) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int failures = 0;
    if (setsid() < 0) _exit(100);
    const int own = open(pty.slave.c_str(), O_RDWR);  // becomes the controlling terminal
    if (own < 0) _exit(101);
    for (const std::string& path : {std::string("/dev/tty"), pty.slave}) {
      PosixSerialDevice device({path, path}, waker, {});
      if (device.Open(1, kLine, *ring).failure != tnc::OpenFailure::kOwnTerminal) ++failures;
    }
    _exit(failures);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // Another session's terminal is a line like any other.
  EXPECT_TRUE(Device()->Open(1, kLine, *ring).Opened());
}

TEST_F(SerialDeviceTest, HangUpEndsReceptionAndSendsFailPromptly) {
  auto device = Device();
  ASSERT_TRUE(device->Open(1, kLine, *ring).Opened());
  ASSERT_TRUE(WriteAll(pty.master, {'o', 'k'}));
  EXPECT_EQ(Collect(*ring, waker, 2), (Bytes{'o', 'k'}));
  pty.HangUp();
  EXPECT_TRUE(Eventually([&] { return device->Vanished(); }));
  EXPECT_EQ(waker.WatchDirect().fd, -1);  // a device gone is nothing to sleep on
  const auto start = steady_clock::now();
  EXPECT_EQ(device->Send('x', 60'000), tnc::SendResult::kTimedOut);
  EXPECT_EQ(device->Send('y', 60'000), tnc::SendResult::kTimedOut);
  EXPECT_LT(steady_clock::now() - start, testing::Scaled(std::chrono::seconds(5)));
  device->Close();
  device->Close();
}

TEST_F(SerialDeviceTest, FullRingLeavesBytesInTheDeviceUntilThereIsRoom) {
  auto device = Device();
  ASSERT_TRUE(device->Open(1, kLine, *ring).Opened());
  const Bytes sent = Pattern(9000);
  ASSERT_TRUE(WriteAll(pty.master, sent));
  ASSERT_TRUE(Eventually([&] { return ring->Full(); }));
  // Taken a little at a time, as a session that was busy elsewhere catches up.
  Bytes got;
  const auto deadline = steady_clock::now() + DevicePatience();
  while (got.size() < sent.size() && steady_clock::now() < deadline) {
    std::uint8_t b = 0;
    for (int i = 0; i < 300 && ring->Take(b); ++i)
      got.push_back(b);
    poll(nullptr, 0, 1);
  }
  EXPECT_EQ(got, sent);
}

TEST_F(SerialDeviceTest, CloseStopsAStalledReceiver) {
  auto device = Device();
  ASSERT_TRUE(device->Open(1, kLine, *ring).Opened());
  ASSERT_TRUE(WriteAll(pty.master, Pattern(9000)));
  ASSERT_TRUE(Eventually([&] { return ring->Full(); }));
  device->Close();
  EXPECT_FALSE(device->Vanished());
  // Open again: what waited in the device belonged to the last session.
  ASSERT_TRUE(device->Open(1, kLine, *ring).Opened());
  ASSERT_TRUE(WriteAll(pty.master, {'n'}));
  ring->Reset();  // the test's stand-in for the port's reset at open
  EXPECT_EQ(Collect(*ring, waker, 1), Bytes{'n'});
}

// --- UUCP lock files ---

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string HdbText(long pid) {
  char text[16];
  std::snprintf(text, sizeof text, "%10ld\n", pid);
  return text;
}

pid_t DeadPid() {
  const pid_t child = fork();
  if (child == 0) _exit(0);
  waitpid(child, nullptr, 0);
  return child;
}

struct LockTest : SerialDeviceTest {
  void SetUp() override {
    SerialDeviceTest::SetUp();
    char folder[] = "/tmp/toblix-lock-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    dir = folder;
    lockFile = dir + "/LCK.." + std::filesystem::path(pty.slave).filename().string();
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  void Plant(const std::string& content) { std::ofstream(lockFile) << content; }

  std::string dir;
  std::string lockFile;
};

TEST_F(LockTest, OpenWritesOurPidAndCloseRemovesIt) {
  auto device = Device({"/nonexistent/lock", dir});
  ASSERT_TRUE(device->Open(1, kLine, *ring).Opened());
  EXPECT_EQ(device->LockPath(), lockFile);
  EXPECT_EQ(ReadFile(lockFile), HdbText(getpid()));
  // Another program honouring the lock file cannot have the device meanwhile.
  auto second = Device({dir});
  tnc::RxRing other;
  const tnc::OpenResult refused = second->Open(1, kLine, other);
  EXPECT_EQ(refused.failure, tnc::OpenFailure::kInUse);
  EXPECT_EQ(refused.holderPid, getpid());
  EXPECT_EQ(ReadFile(lockFile), HdbText(getpid()));
  device->Close();
  EXPECT_FALSE(std::filesystem::exists(lockFile));
  // Reached through a link, the device keeps its own lock name.
  const std::string link = dir + "/tnc";
  std::filesystem::create_symlink(pty.slave, link);
  PosixSerialDevice linked({link, link}, waker, {dir});
  ASSERT_TRUE(linked.Open(1, kLine, *ring).Opened());
  EXPECT_EQ(linked.LockPath(), lockFile);
}

TEST_F(LockTest, StaleLockIsTakenOverAndALiveOneRefuses) {
  struct Case {
    std::string content;
    bool opens;
    bool takenOver;
  };
  const Case cases[] = {
      {HdbText(DeadPid()), true, true},
      {HdbText(getpid()), true, true},  // left by an earlier process that had our PID
      {"garbage\n", true, true},
      {HdbText(getppid()), false, false},
      // Empty: its program has just created it and is about to write its PID.
      {"", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    Plant(c.content);
    auto device = Device({dir});
    EXPECT_EQ(device->Open(1, kLine, *ring).Opened(), c.opens);
    EXPECT_EQ(ReadFile(lockFile), c.takenOver ? HdbText(getpid()) : c.content);
    device->Close();
    EXPECT_EQ(std::filesystem::exists(lockFile), !c.takenOver);
    std::filesystem::remove(lockFile);
  }
}

TEST_F(LockTest, AFifoUnderTheLockNameDoesNotHangTheOpen) {
  ASSERT_EQ(mkfifo(lockFile.c_str(), 0644), 0);
  auto device = Device({dir});
  EXPECT_TRUE(device->Open(1, kLine, *ring).Opened());
  EXPECT_EQ(device->LockPath(), "");
  device->Close();
  EXPECT_TRUE(std::filesystem::is_fifo(lockFile));
}

TEST_F(LockTest, CloseLeavesALockThatAnotherProgramTookOver) {
  auto device = Device({dir});
  ASSERT_TRUE(device->Open(1, kLine, *ring).Opened());
  Plant(HdbText(getppid()));
  device->Close();
  EXPECT_EQ(ReadFile(lockFile), HdbText(getppid()));
}

TEST_F(LockTest, ALockFileThatCannotBeWrittenIsNotFatal) {
  std::ofstream(dir + "/file").close();
  std::vector<std::vector<std::string>> unusable = {{}, {"/nonexistent/lock"}, {dir + "/file"}};
  // A folder without write permission stops only an ordinary user.
  if (geteuid() != 0) unusable.push_back({dir});
  std::filesystem::permissions(
      dir, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  for (const auto& dirs : unusable) {
    SCOPED_TRACE(dirs.empty() ? "" : dirs[0]);
    auto device = Device(dirs);
    EXPECT_TRUE(device->Open(1, kLine, *ring).Opened());
    EXPECT_EQ(device->LockPath(), "");
    device->Close();
  }
}

// A USB adapter pulled out and plugged in again: the device comes back at the same path (a
// /dev/serial/by-id link here) under another name, is opened again with the same line, its
// lock moved to the new name, and the session is told of the loss and of the return.
TEST_F(LockTest, ADeviceThatComesBackAtItsPathIsOpenedAgain) {
  const std::string link = dir + "/usb-tnc";
  ASSERT_EQ(symlink(pty.slave.c_str(), link.c_str()), 0);
  PosixSerialDevice device(SerialDevicePaths{link, "/nonexistent/ttyS1"}, waker, {dir});
  device.SetReturnRecheck(5);
  ASSERT_TRUE(device.Open(1, {1200, tnc::Parity::kEven, 7, 2}, *ring).Opened());
  const std::string lock = device.LockPath();
  EXPECT_EQ(device.TakeLinkChange(), tnc::LinkChange::kNone);
  WaitSet set;  // the loop's, watching the device before it goes
  ASSERT_TRUE(set.Add(waker.Fd(), 0));
  const int watched = WatchDirectSource(set, waker, 1, true).fd;
  ASSERT_GE(watched, 0);
  waker.EndDirect(false);

  Pty again;  // made while the first is there, so it has another name
  pty.HangUp();
  unlink(link.c_str());
  tnc::LinkChange change = tnc::LinkChange::kNone;
  ASSERT_TRUE(
      Eventually([&] { return (change = device.TakeLinkChange()) != tnc::LinkChange::kNone; }));
  EXPECT_EQ(change, tnc::LinkChange::kLost);
  const auto start = steady_clock::now();
  EXPECT_EQ(device.Send('x', 60'000), tnc::SendResult::kTimedOut);
  EXPECT_LT(steady_clock::now() - start, testing::Scaled(std::chrono::seconds(1)));

  const int watcher = open(again.slave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_EQ(symlink(again.slave.c_str(), link.c_str()), 0);
  ASSERT_TRUE(
      Eventually([&] { return (change = device.TakeLinkChange()) != tnc::LinkChange::kNone; }));
  EXPECT_EQ(change, tnc::LinkChange::kBack);
  EXPECT_FALSE(device.Vanished());
  const std::string moved = dir + "/LCK.." + std::filesystem::path(again.slave).filename().string();
  ASSERT_NE(moved, lock);
  EXPECT_EQ(device.LockPath(), moved);
  EXPECT_EQ(ReadFile(moved), HdbText(getpid()));
  EXPECT_FALSE(std::filesystem::exists(lock));
  termios t{};
  ASSERT_EQ(tcgetattr(watcher, &t), 0);
  EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B1200));
  EXPECT_EQ(t.c_cflag & CSTOPB, static_cast<tcflag_t>(CSTOPB));
  close(watcher);

  EXPECT_EQ(device.Send('a', 1000), tnc::SendResult::kSent);
  EXPECT_EQ(ReadAtLeast(again.master, 1), Bytes{'a'});
  ASSERT_TRUE(WriteAll(again.master, {'b'}));
  EXPECT_TRUE(Eventually([&] { return ring->Count() == 1; }));  // the receive thread reads it
  EXPECT_EQ(Collect(*ring, waker, 1), Bytes{'b'});
  EXPECT_EQ(device.TakeLinkChange(), tnc::LinkChange::kNone);

  // The loop never saw the device gone, yet its watch is made afresh, on the device that
  // came back under the same number: a watch of the old one would never report.
  ASSERT_TRUE(waker.BeginWait());
  const DirectFd offered = waker.WatchDirect();
  ASSERT_EQ(offered.fd, watched);
  EXPECT_EQ(set.Watch(offered.fd, 1, offered.generation), WaitSet::Watched::kAfresh);
  waker.LoopWatchedAfresh();
  // Written only once the loop sleeps: before that the kernel would wake the receive thread.
  const pid_t loop = gettid();
  std::thread tnc([&] {
    EXPECT_TRUE(AsleepSoon(loop));
    EXPECT_TRUE(WriteAll(again.master, {'c'}));
  });
  WaitSet::Events events;
  EXPECT_GT(set.Wait(DevicePatienceMs(), events), 0);
  waker.EndWait();
  tnc.join();
  EXPECT_NE(events[1], 0u);
  waker.EndDirect(events[1] != 0);
  EXPECT_EQ(Collect(*ring, waker, 1), Bytes{'c'});
  device.Close();
  EXPECT_FALSE(std::filesystem::exists(moved));
}

TEST(SerialDevicePaths, ComeFromTheEnvironmentWithDefaults) {
  unsetenv("TOBLIX_COM1");
  setenv("TOBLIX_COM2", "", 1);
  SerialDevicePaths paths = SerialDevicePathsFromEnvironment();
  EXPECT_EQ(paths.port1, "/dev/ttyS0");
  EXPECT_EQ(paths.port2, "/dev/ttyS1");
  setenv("TOBLIX_COM1", "/dev/ttyUSB0", 1);
  setenv("TOBLIX_COM2", "/dev/ttyUSB1", 1);
  paths = SerialDevicePathsFromEnvironment();
  EXPECT_EQ(paths.port1, "/dev/ttyUSB0");
  EXPECT_EQ(paths.port2, "/dev/ttyUSB1");
  unsetenv("TOBLIX_COM1");
  unsetenv("TOBLIX_COM2");
}

// Local devices are covered by the opens above; a network address is no file, yet port 2's
// own, and port 2 missing still says so when port 1 is reached over the network.
TEST(ChoosePort, ANetworkAddressIsNeverAMissingDevice) {
  struct Case {
    SerialDevicePaths paths;
    std::string path;
    std::string missingPort2;
  };
  const Case cases[] = {
      {{"/dev/ttyS0", "tcp://127.0.0.1:4001"}, "tcp://127.0.0.1:4001", ""},
      {{"rfc2217://127.0.0.1:4000", "/nonexistent/ttyS1"},
       "rfc2217://127.0.0.1:4000",
       "/nonexistent/ttyS1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.paths.port2);
    const PortChoice choice = ChoosePort(c.paths, 2);
    EXPECT_EQ(choice.path, c.path);
    EXPECT_EQ(choice.missingPort2, c.missingPort2);
  }
}

}  // namespace
}  // namespace toblix::platform
