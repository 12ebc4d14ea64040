// channel_relay: one simulated radio channel between two sound-card modems. Each modem plays
// its transmitter into a pipe (a FIFO the relay creates and reads) and listens on a UDP port;
// the relay passes what A plays to B's port and what B plays to A's, at the real-time rate of
// 16-bit mono samples, and fills every gap with silence, as a receiver's audio never stops:
// without it the modem on the other side never sees a clear channel. A pipe is read no
// faster than real time, so a modem that plays ahead is held back as a sound card holds it.
//
// With DROP_EVERY, one transmission in that many, in each direction, has a tick of silence
// just past a short preamble, so its first frame is lost on the air as a fade loses it.
//
//   channel_relay RATE PIPE_A UDP_PORT_B PIPE_B UDP_PORT_A [DROP_EVERY]
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

namespace {

constexpr long kTickNs = 10'000'000;  // 10 ms of audio per datagram
volatile std::sig_atomic_t stopping = 0;

void Stop(int) {
  stopping = 1;
}

// One direction: the pipe a modem plays into, and the port of the modem that hears it. What
// the pipe gives is buffered a little before it is played, so that a modem that writes a
// transmission in uneven pieces is not cut by silence in the middle of a frame.
struct Direction {
  int pipe = -1;
  sockaddr_in to{};
  std::deque<char> buffered;
  int startIn = -1;        // ticks until a transmission that has begun is played; -1 while idle
  long dropEvery = 0;      // 0: nothing is lost
  long transmissions = 0;  // begun, for dropEvery
  int tickOfThis = 0;      // ticks of the present transmission played
};

// Ticks of audio held before a transmission is played, and at most held.
constexpr int kStartTicks = 5;
constexpr std::size_t kMostTicksHeld = 20;

bool OpenDirection(Direction& d, const char* path, int port) {
  unlink(path);
  if (mkfifo(path, 0600) != 0) {
    std::fprintf(stderr, "channel_relay: mkfifo %s: %s\n", path, std::strerror(errno));
    return false;
  }
  // Opened for reading before the modem opens it for writing, so its open does not block.
  d.pipe = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (d.pipe < 0) return false;
  // A small pipe, so what the modem has played is little ahead of what is heard.
  fcntl(d.pipe, F_SETPIPE_SZ, 4096);
  d.to.sin_family = AF_INET;
  d.to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  d.to.sin_port = htons(static_cast<std::uint16_t>(port));
  return true;
}

void Fill(Direction& d, std::size_t tickBytes) {
  std::array<char, 8192> buffer;
  while (d.buffered.size() < kMostTicksHeld * tickBytes) {
    const ssize_t n = read(d.pipe, buffer.data(), buffer.size());
    if (n <= 0) break;
    d.buffered.insert(d.buffered.end(), buffer.begin(), buffer.begin() + n);
  }
}

// One tick: a tick of what the modem played, or silence while it plays nothing.
void Relay(Direction& d, int socket, std::size_t tickBytes) {
  Fill(d, tickBytes);
  std::vector<char> chunk(tickBytes, 0);
  if (d.startIn < 0 && !d.buffered.empty()) {
    d.startIn = kStartTicks;
    ++d.transmissions;
    d.tickOfThis = 0;
  }
  if (d.startIn > 0) --d.startIn;
  if (d.startIn == 0) {
    // Whole samples only; an odd byte waits for its partner.
    std::size_t n = std::min(tickBytes, d.buffered.size() & ~std::size_t{1});
    // Past 100 ms of flags (a short TXDELAY), inside the first frame.
    constexpr int kLostTick = 11;
    const bool lost =
        d.dropEvery > 0 && d.transmissions % d.dropEvery == 0 && d.tickOfThis++ == kLostTick;
    if (!lost) std::copy_n(d.buffered.begin(), n, chunk.begin());
    d.buffered.erase(d.buffered.begin(), d.buffered.begin() + static_cast<std::ptrdiff_t>(n));
    if (d.buffered.size() < 2) d.startIn = -1;
  }
  sendto(socket, chunk.data(), chunk.size(), 0, reinterpret_cast<sockaddr*>(&d.to), sizeof d.to);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6 && argc != 7) {
    std::fprintf(stderr,
                 "usage: channel_relay RATE PIPE_A UDP_PORT_B PIPE_B UDP_PORT_A [DROP_EVERY]\n");
    return 2;
  }
  const long rate = std::atol(argv[1]);
  if (rate < 8000 || rate > 192000) return 2;
  std::signal(SIGTERM, Stop);
  std::signal(SIGINT, Stop);
  std::signal(SIGPIPE, SIG_IGN);
  std::array<Direction, 2> directions;
  if (!OpenDirection(directions[0], argv[2], std::atoi(argv[3])) ||
      !OpenDirection(directions[1], argv[4], std::atoi(argv[5])))
    return 1;
  if (argc == 7)
    for (Direction& d : directions)
      d.dropEvery = std::max(0L, std::atol(argv[6]));
  const int out = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  const auto tickBytes = static_cast<std::size_t>(rate / 100 * 2);
  std::printf("ready\n");
  std::fflush(stdout);
  timespec next{};
  clock_gettime(CLOCK_MONOTONIC, &next);
  while (stopping == 0) {
    for (Direction& d : directions)
      Relay(d, out, tickBytes);
    next.tv_nsec += kTickNs;
    if (next.tv_nsec >= 1'000'000'000) {
      next.tv_nsec -= 1'000'000'000;
      ++next.tv_sec;
    }
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Far behind (a stalled machine): start the schedule again rather than rush to catch up.
    if (now.tv_sec > next.tv_sec + 1) next = now;
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
  }
  unlink(argv[2]);
  unlink(argv[4]);
  return 0;
}
