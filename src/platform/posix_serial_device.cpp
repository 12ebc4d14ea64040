// The serial device on Linux. The session thread opens, sends and closes; the receive thread
// only reads the device and puts into the ring, and it never holds bytes of its own: it reads
// no more than the ring has room for, so a full ring leaves bytes in the device's buffer.
#include "platform/posix_serial_device.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <set>
#include <system_error>
#include <utility>

#include "platform/kiss_serial_device.hpp"
#include "platform/network_serial_device.hpp"
#include "platform/signals.hpp"
#include "platform/thread_support.hpp"

namespace toblix::platform {
namespace {

// How often the clear-to-send line is looked at while the TNC holds it low.
constexpr int kClearToSendPollMs = 10;
// How long the receive thread leaves bytes to the loop that watches the device itself. The
// thread is woken while the loop watches only when the loop has just woken for something
// else (or on a kernel that wakes both), and the loop then reads at once; a loop that has not
// read by then is kept from it (its CPU is busy), and the thread pauses once and then reads
// them itself, bounding the stretch in which nothing reads.
constexpr auto kLoopTakes = std::chrono::microseconds(200);
constexpr int kLoopKeptMs = 2;
// Meanwhile the thread naps rather than spins: it would take CPU time, and perhaps a share of
// the very core, from the loop at the moment the loop draws what it read.
constexpr auto kLoopTakesNap = std::chrono::microseconds(20);
// One read takes at most this much, which is also about the room a stalled thread waits for.
constexpr std::size_t kReadChunk = 1024;

speed_t SpeedFor(int baud) {
  switch (baud) {
    case 110:
      return B110;
    case 150:
      return B150;
    case 300:
      return B300;
    case 600:
      return B600;
    case 1200:
      return B1200;
    case 2400:
      return B2400;
    case 4800:
      return B4800;
    default:
      return B9600;
  }
}

tcflag_t CharacterSizeFor(int dataBits) {
  switch (dataBits) {
    case 5:
      return CS5;
    case 6:
      return CS6;
    case 7:
      return CS7;
    default:
      return CS8;
  }
}

bool HasModemLines(int fd) {
  int status = 0;
  return ioctl(fd, TIOCMGET, &status) == 0;
}

bool Exists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0;
}

// The device's own name, so programs reaching it through different links share one lock.
std::string DeviceName(const std::string& path) {
  std::string real = path;
  if (char* resolved = realpath(path.c_str(), nullptr)) {
    real = resolved;
    std::free(resolved);
  }
  const std::size_t slash = real.find_last_of('/');
  return slash == std::string::npos ? real : real.substr(slash + 1);
}

// --- UUCP lock files (HDB format: the PID as ten right-aligned digits and a new line) ---

// Lock files held by this process, so one left behind by an earlier process that happened
// to have our PID (common in containers) is told apart from one we hold ourselves.
std::mutex heldLocksMutex;
std::set<std::string> heldLocks;

bool HeldHere(const std::string& lockPath) {
  std::lock_guard lock(heldLocksMutex);
  return heldLocks.count(lockPath) != 0;
}

void NoteHeld(const std::string& lockPath, bool held) {
  std::lock_guard lock(heldLocksMutex);
  if (held) {
    heldLocks.insert(lockPath);
  } else {
    heldLocks.erase(lockPath);
  }
}

std::string WritableDirectory(const std::vector<std::string>& candidates) {
  for (const std::string& dir : candidates) {
    struct stat st {};
    if (stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && access(dir.c_str(), W_OK | X_OK) == 0)
      return dir;
  }
  return {};
}

// An existing lock file as read: whether it could be, the PID in it (0 when none), and which
// file it was, so one replaced since it was read can be told apart.
struct LockFile {
  bool exists = false;
  bool readable = false;
  long pid = 0;
  dev_t device = 0;
  ino_t inode = 0;
};

// The PID is ASCII (HDB) or the four-byte binary of old UUCP. Anything but a regular file is
// unreadable: O_NONBLOCK and the type check keep a FIFO planted under the name from hanging us.
LockFile ReadLockFile(const std::string& lockPath) {
  LockFile file;
  const int fd = open(lockPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  file.exists = fd >= 0 || errno != ENOENT;
  if (fd < 0) return file;
  struct stat st {};
  std::array<char, 32> text{};
  ssize_t n = -1;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) n = read(fd, text.data(), text.size() - 1);
  close(fd);
  // An empty file is one its program has only just created and not yet written.
  if (n <= 0) return file;
  file.readable = true;
  file.device = st.st_dev;
  file.inode = st.st_ino;
  char* end = nullptr;
  file.pid = std::strtol(text.data(), &end, 10);
  if (end == text.data() && n == 4) {
    std::int32_t binary = 0;
    std::memcpy(&binary, text.data(), sizeof binary);
    file.pid = binary;
  }
  if (file.pid < 0 || file.pid > std::numeric_limits<pid_t>::max()) file.pid = 0;
  return file;
}

bool StillTheSameFile(const std::string& lockPath, const LockFile& file) {
  struct stat st {};
  return lstat(lockPath.c_str(), &st) == 0 && st.st_dev == file.device && st.st_ino == file.inode;
}

enum class LockOwner : std::uint8_t { kGone, kUnreadable, kStale, kLive };

LockOwner OwnerOf(const std::string& lockPath, const LockFile& file) {
  if (!file.exists) return LockOwner::kGone;
  if (!file.readable) return LockOwner::kUnreadable;
  if (file.pid == 0) return LockOwner::kStale;
  if (file.pid == getpid()) return HeldHere(lockPath) ? LockOwner::kLive : LockOwner::kStale;
  const bool alive = kill(static_cast<pid_t>(file.pid), 0) == 0 || errno == EPERM;
  return alive ? LockOwner::kLive : LockOwner::kStale;
}

enum class LockResult : std::uint8_t { kTaken, kHeldElsewhere, kNotPossible };

LockResult CreateLockFile(const std::string& lockPath) {
  const int fd = open(lockPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return errno == EEXIST ? LockResult::kHeldElsewhere : LockResult::kNotPossible;
  std::array<char, 16> text{};
  const int length = std::snprintf(text.data(), text.size(), "%10d\n", static_cast<int>(getpid()));
  const bool written = write(fd, text.data(), static_cast<std::size_t>(length)) == length;
  close(fd);
  if (!written) {
    unlink(lockPath.c_str());
    return LockResult::kNotPossible;
  }
  return LockResult::kTaken;
}

std::string LockPathIn(const std::string& dir, const std::string& devicePath) {
  return dir + "/LCK.." + DeviceName(devicePath);
}

// --- why a line did not open, in the operator's terms ---

tnc::OpenFailure FailureOfOpen(int error) {
  switch (error) {
    case ENOENT:
    case ENXIO:
    case ENODEV:
    case EIO:  // a serial device file with no UART behind it
      return tnc::OpenFailure::kNoSuchDevice;
    case EACCES:
    case EPERM:
    case EROFS:
      return tnc::OpenFailure::kPermissionDenied;
    case EBUSY:  // held exclusively by another program
      return tnc::OpenFailure::kInUse;
    case EISDIR:
      return tnc::OpenFailure::kNotSerial;
    default:
      return tnc::OpenFailure::kOther;
  }
}

// Whether fd is the terminal the program runs in (its controlling terminal, or the one on
// its standard streams): read as the TNC's line, it would eat the operator's keys and show
// what is meant for the TNC.
bool IsOwnTerminal(int fd) {
  if (!isatty(fd)) return false;
  const pid_t session = getsid(0);
  if (session > 0 && tcgetsid(fd) == session) return true;
  struct stat line {};
  if (fstat(fd, &line) != 0) return false;
  for (int own : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    struct stat st {};
    if (isatty(own) && fstat(own, &st) == 0 && st.st_rdev == line.st_rdev) return true;
  }
  return false;
}

tnc::OpenFailure FailureOfLineSetting(int error) {
  return error == ENOTTY || error == EINVAL ? tnc::OpenFailure::kNotSerial
                                            : tnc::OpenFailure::kOther;
}

tnc::OpenResult Failure(tnc::OpenFailure failure, const std::string& path, int error) {
  return tnc::OpenResult::Failed(failure, path, std::strerror(error));
}

tnc::OpenResult InUse(const std::string& path, long holder) {
  tnc::OpenResult result = tnc::OpenResult::Failed(tnc::OpenFailure::kInUse, path);
  result.holderPid = holder;
  return result;
}

}  // namespace

// Raw in both directions: no flow control characters, no CR/LF or case translation, no
// signals, no echo, and no byte dropped for a parity or framing fault (IGNPAR, which the
// line may still have from its last user), so every byte value passes unchanged. Modem
// lines are ignored (CLOCAL) so the port opens with nothing attached; clear-to-send is
// watched by Send itself, not by the driver.
void MakeRawLine(termios& t, const tnc::LineParameters& line) {
  cfmakeraw(&t);
  t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY | ICRNL | INLCR | IGNCR | ISTRIP |
                                      INPCK | PARMRK | IGNPAR | IGNBRK | BRKINT | IUCLC);
  t.c_oflag &= ~static_cast<tcflag_t>(OPOST | ONLCR | OCRNL | ONOCR | ONLRET);
  t.c_lflag &= ~static_cast<tcflag_t>(ISIG | ICANON | ECHO | ECHONL | IEXTEN);
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
  t.c_cflag |= CREAD | CLOCAL | CharacterSizeFor(line.dataBits);
  if (line.parity != tnc::Parity::kNone) t.c_cflag |= PARENB;
  if (line.parity == tnc::Parity::kOdd) t.c_cflag |= PARODD;
  if (line.stopBits == 2) t.c_cflag |= CSTOPB;
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  cfsetispeed(&t, SpeedFor(line.baud));
  cfsetospeed(&t, SpeedFor(line.baud));
}

SerialDevicePaths SerialDevicePathsFromEnvironment() {
  SerialDevicePaths paths;
  const char* com1 = std::getenv("TOBLIX_COM1");
  const char* com2 = std::getenv("TOBLIX_COM2");
  if (com1 != nullptr && *com1 != '\0') paths.port1 = com1;
  if (com2 != nullptr && *com2 != '\0') paths.port2 = com2;
  return paths;
}

// A network address is never a missing device: it is not looked for among the files.
PortChoice ChoosePort(const SerialDevicePaths& paths, int port) {
  if (port != 2) return {paths.port1, {}};
  if (LooksLikeNetworkAddress(paths.port2) || LooksLikeKissAddress(paths.port2) ||
      Exists(paths.port2))
    return {paths.port2, {}};
  return {paths.port1, paths.port2};
}

std::vector<std::string> DefaultLockDirectories() {
  return {"/var/lock", "/run/lock"};
}

PosixSerialDevice::PosixSerialDevice(SerialDevicePaths paths, Waker& waker,
                                     std::vector<std::string> lockDirectories)
    : paths_(std::move(paths)),
      waker_(waker),
      lockDirectories_(std::move(lockDirectories)),
      wakeFd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

PosixSerialDevice::~PosixSerialDevice() {
  Close();
  if (wakeFd_ >= 0) close(wakeFd_);
}

tnc::OpenResult PosixSerialDevice::Open(int port, const tnc::LineParameters& line,
                                        tnc::RxRing& ring) {
  return OpenChosen(ChoosePort(paths_, port), line, ring);
}

tnc::OpenResult PosixSerialDevice::OpenChosen(const PortChoice& choice,
                                              const tnc::LineParameters& line, tnc::RxRing& ring) {
  Close();
  tnc::OpenResult result = OpenPath(choice.path, line, ring);
  result.missingPort2 = choice.missingPort2;
  return result;
}

tnc::OpenResult PosixSerialDevice::OpenPath(const std::string& path,
                                            const tnc::LineParameters& line, tnc::RxRing& ring) {
  if (wakeFd_ < 0) return Failure(tnc::OpenFailure::kOther, path, errno);
  // The lock file comes first: a program that honours only lock files must not have its line
  // reconfigured under it.
  if (const long holder = TakeUucpLock(path); holder != 0) return InUse(path, holder);
  tnc::OpenResult result = OpenDevice(path, line);
  if (!result.Opened()) {
    ReleaseUucpLock();
    if (result.failure == tnc::OpenFailure::kInUse) result.holderPid = LockHolder(path);
    return result;
  }
  ring_ = &ring;
  line_ = line;
  openPath_ = path;
  changes_.Reset();
  ring.SetRoomListener(this);
  waker_.SetPendingProbe([this, &ring] { return !ring.Empty() || changes_.Pending(); });
  waker_.SetDirectSource(this);
  if (!StartReceiver()) {
    openPath_.clear();
    waker_.SetPendingProbe(nullptr);
    waker_.SetDirectSource(nullptr);
    ring.SetRoomListener(nullptr);
    ring_ = nullptr;
    CloseDevice();
    ReleaseUucpLock();
    return Failure(tnc::OpenFailure::kOther, path, EAGAIN);
  }
  SetPortRelease(fd_, lockPath_);
  return result;
}

void PosixSerialDevice::Close() {
  if (fd_ < 0) return;
  const int lines = TIOCM_DTR | TIOCM_RTS;
  ioctl(fd_, TIOCMBIC, &lines);
  // The receive thread may move the lock until it has stopped.
  StopReceiver();
  ClearPortRelease();
  waker_.SetPendingProbe(nullptr);
  waker_.SetDirectSource(nullptr);
  ring_->SetRoomListener(nullptr);
  ring_ = nullptr;
  CloseDevice();
  ReleaseUucpLock();
  openPath_.clear();
}

tnc::OpenResult PosixSerialDevice::OpenDevice(const std::string& path,
                                              const tnc::LineParameters& line) {
  int fd = -1;
  tnc::OpenResult result = OpenLine(path, line, fd);
  if (!result.Opened()) return result;
  modemLines_.store(HasModemLines(fd), std::memory_order_relaxed);
  linesRaised_.store(false, std::memory_order_relaxed);
  vanished_.store(false, std::memory_order_release);
  fd_ = fd;
  return result;
}

tnc::OpenResult PosixSerialDevice::OpenLine(const std::string& path,
                                            const tnc::LineParameters& line, int& opened) {
  const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return Failure(FailureOfOpen(errno), path, errno);
  if (IsOwnTerminal(fd)) {
    close(fd);
    return tnc::OpenResult::Failed(tnc::OpenFailure::kOwnTerminal, path);
  }
  termios t{};
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    close(fd);
    return Failure(error == EWOULDBLOCK ? tnc::OpenFailure::kInUse : tnc::OpenFailure::kOther, path,
                   error);
  }
  if (tcgetattr(fd, &t) != 0) {
    const int error = errno;
    close(fd);
    return Failure(FailureOfLineSetting(error), path, error);
  }
  // Refuses further opens by other programs (root excepted, which flock still stops).
  ioctl(fd, TIOCEXCL);
  MakeRawLine(t, line);
  if (tcsetattr(fd, TCSANOW, &t) != 0) {
    const int error = errno;
    ioctl(fd, TIOCNXCL);
    close(fd);
    return Failure(FailureOfLineSetting(error), path, error);
  }
  // What arrived while the port was closed is stale, as the UART's leftover byte is at open.
  tcflush(fd, TCIFLUSH);
  opened = fd;
  return tnc::OpenResult::Success(path);
}

void PosixSerialDevice::CloseDevice() {
  // The line stays raw, as the PC leaves its UART programmed: set back to a cooked line, a
  // pseudo-terminal would echo the simulated TNC's own output back to it between sessions.
  ioctl(fd_, TIOCNXCL);
  close(fd_);
  fd_ = -1;
}

long PosixSerialDevice::TakeUucpLock(const std::string& path) {
  const std::string dir = WritableDirectory(lockDirectories_);
  if (dir.empty()) return 0;
  const std::string lockPath = LockPathIn(dir, path);
  // A few tries: taking over a stale lock, or losing a race for it, costs one each.
  for (int attempt = 0; attempt < 3; ++attempt) {
    switch (CreateLockFile(lockPath)) {
      case LockResult::kTaken:
        lockPath_ = lockPath;
        NoteHeld(lockPath, true);
        return 0;
      case LockResult::kNotPossible:
        return 0;
      case LockResult::kHeldElsewhere:
        break;
    }
    const LockFile existing = ReadLockFile(lockPath);
    switch (OwnerOf(lockPath, existing)) {
      case LockOwner::kLive:
        return existing.pid;
      case LockOwner::kUnreadable:
        return 0;
      case LockOwner::kGone:
        break;
      case LockOwner::kStale:
        // Only the file that was judged stale goes: another program taking it over at the
        // same time may already have put its own lock in its place. What is left of that race
        // (a swap between this look and the unlink) flock and TIOCEXCL on the device catch.
        if (StillTheSameFile(lockPath, existing) && unlink(lockPath.c_str()) != 0 &&
            errno != ENOENT)
          return 0;
        break;
    }
  }
  return 0;
}

long PosixSerialDevice::LockHolder(const std::string& path) const {
  for (const std::string& dir : lockDirectories_) {
    const std::string lockPath = LockPathIn(dir, path);
    const LockFile file = ReadLockFile(lockPath);
    if (OwnerOf(lockPath, file) == LockOwner::kLive) return file.pid;
  }
  return 0;
}

void PosixSerialDevice::ReleaseUucpLock() {
  if (lockPath_.empty()) return;
  // Should another program have taken the lock from us meanwhile, its lock stays.
  if (ReadLockFile(lockPath_).pid == getpid()) unlink(lockPath_.c_str());
  NoteHeld(lockPath_, false);
  lockPath_.clear();
}

// The receive thread watches the device through epoll as an exclusive waiter, queued behind
// the loop's own exclusive watch (LoopWatchedAfresh): the kernel hands a wake-up to the first
// exclusive waiter that is asleep, so a line that comes while the loop sleeps wakes the loop
// alone, which takes it at once, and one that comes while the loop is busy wakes the thread.
bool PosixSerialDevice::StartReceiver() {
  stop_.store(false, std::memory_order_release);
  DrainEventFd(wakeFd_);
  epollFd_ = epoll_create1(EPOLL_CLOEXEC);
  if (epollFd_ < 0) return false;
  epoll_event wake{};
  wake.events = EPOLLIN;
  wake.data.fd = wakeFd_;
  if (WatchDevice() && epoll_ctl(epollFd_, EPOLL_CTL_ADD, wakeFd_, &wake) == 0) {
    SignalsBlocked blocked;
    try {
      receiver_ = std::thread([this] { ReceiveLoop(); });
      return true;
    } catch (const std::system_error&) {
      // no thread to be had: the port does not open
    }
  }
  close(epollFd_);
  epollFd_ = -1;
  return false;
}

// epoll follows the open device, not its descriptor's number: a device that came back under
// the same number is watched anew.
bool PosixSerialDevice::WatchDevice() {
  epoll_event device{};
  device.events = EPOLLIN | EPOLLEXCLUSIVE;
  device.data.fd = fd_;
  if (epoll_ctl(epollFd_, EPOLL_CTL_ADD, fd_, &device) == 0) return true;
  if (errno != EINVAL) return false;
  device.events = EPOLLIN;  // a kernel without exclusive waiters: the loop may come second
  return epoll_ctl(epollFd_, EPOLL_CTL_ADD, fd_, &device) == 0;
}

// Adding the watch again also looks at the device at once, so a thread that was not woken
// for bytes the loop left finds them.
void PosixSerialDevice::RequeueWatch() {
  {
    std::lock_guard lock(watchMutex_);
    if (epollFd_ < 0 || Vanished()) return;
    epoll_ctl(epollFd_, EPOLL_CTL_DEL, fd_, nullptr);
    if (WatchDevice()) return;
  }
  // Nothing would tell the thread of the device's bytes: as good as gone, and looked for at
  // its path like any device that went.
  Vanish();
  SignalEventFd(wakeFd_);
}

void PosixSerialDevice::StopReceiver() {
  stop_.store(true, std::memory_order_release);
  SignalEventFd(wakeFd_);
  if (receiver_.joinable()) receiver_.join();
  if (epollFd_ >= 0) close(epollFd_);
  epollFd_ = -1;
}

void PosixSerialDevice::RoomFreed() {
  SignalEventFd(wakeFd_);
}

void PosixSerialDevice::ReceiveLoop() {
  while (!stop_.load(std::memory_order_acquire)) {
    if (Vanished()) {
      AwaitReturn();
    } else if (ring_->Room() == 0) {
      WaitForRoom(*ring_, wakeFd_);
    } else {
      ReceiveOnce();
    }
  }
}

void PosixSerialDevice::ReceiveOnce() {
  std::array<epoll_event, 2> ready{};
  const int count = epoll_wait(epollFd_, ready.data(), ready.size(), -1);
  if (count < 0) {
    if (errno != EINTR) Vanish();
    return;
  }
  std::uint32_t events = 0;
  for (int i = 0; i < count; ++i) {
    if (ready[static_cast<std::size_t>(i)].data.fd != wakeFd_) {
      events = ready[static_cast<std::size_t>(i)].events;
      continue;
    }
    // A stop request (the loop looks at stop_) or a room signal that came after all.
    DrainEventFd(wakeFd_);
    return;
  }
  if ((events & (EPOLLIN | EPOLLHUP | EPOLLERR)) == 0) return;
  if (!LoopTookItsTurn()) {
    pollfd wake{wakeFd_, POLLIN, 0};
    if (poll(&wake, 1, kLoopKeptMs) > 0) {
      DrainEventFd(wakeFd_);
      return;
    }
    // Still not taken: the thread reads them after all, whatever keeps the loop from them.
  }
  // The loop may still be reading, having been woken before it ended its watch.
  while (reading_.exchange(true, std::memory_order_acquire))
    std::this_thread::yield();
  const ssize_t n = ReadIntoRing(ReadRoom());
  const int error = errno;
  reading_.store(false, std::memory_order_release);
  if (n > 0) {
    waker_.Notify();
    return;
  }
  if (n < 0 && (error == EAGAIN || error == EINTR) && (events & (EPOLLHUP | EPOLLERR)) == 0) return;
  // End of file, a read error, or a hang-up with nothing left to read: the device is gone.
  Vanish();
}

// A loop that still watches reads the bytes itself; whatever it leaves (it reads one chunk,
// and an end or an error is not its business) is read here after it.
bool PosixSerialDevice::LoopTookItsTurn() {
  if (!loopWatching_.load(std::memory_order_acquire)) return true;
  const auto until = std::chrono::steady_clock::now() + kLoopTakes;
  while (loopWatching_.load(std::memory_order_acquire)) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(kLoopTakesNap);
  }
  return true;
}

// What one read may take: no more than the ring has room for, so everything read is stored.
std::size_t PosixSerialDevice::ReadRoom() const {
  return std::min(static_cast<std::size_t>(ring_->Room()), kReadChunk);
}

// Only with reading_ held; room from ReadRoom. A full ring reads nothing (as if nothing had
// come).
ssize_t PosixSerialDevice::ReadIntoRing(std::size_t room) {
  std::array<std::uint8_t, kReadChunk> buffer;
  if (room == 0) {
    errno = EAGAIN;
    return -1;
  }
  const ssize_t n = read(fd_, buffer.data(), room);
  if (n > 0) ring_->PutSome(buffer.data(), static_cast<std::size_t>(n));
  return n;
}

// Bytes already in the ring are the receive thread's news, told through the waker; the loop
// reads for itself only from an empty ring, which a read of one chunk cannot fill.
int PosixSerialDevice::WatchDirect() {
  if (ring_ == nullptr || Vanished() || !ring_->Empty()) return -1;
  loopWatching_.store(true, std::memory_order_release);
  return fd_;
}

// The watch ends only after the read, so a receive thread woken by the same bytes finds them
// taken rather than racing for them. The wake-up that the loop took was the thread's as well:
// whatever the loop leaves (more than its one read takes, an end or an error, bytes it finds
// the thread busy with) is handed to the thread, which would not hear of it otherwise.
bool PosixSerialDevice::EndDirect(bool readable) {
  bool handOver = false;
  if (readable && !Vanished()) {
    if (ring_->Empty() && !reading_.exchange(true, std::memory_order_acquire)) {
      const std::size_t room = ReadRoom();
      const ssize_t n = ReadIntoRing(room);
      const int error = errno;
      reading_.store(false, std::memory_order_release);
      handOver = n < 0 ? error != EAGAIN : n == 0 || static_cast<std::size_t>(n) >= room;
    } else {
      handOver = true;
    }
  }
  loopWatching_.store(false, std::memory_order_release);
  if (handOver) RequeueWatch();
  return !ring_->Empty();
}

void PosixSerialDevice::Vanish() {
  {
    std::lock_guard lock(watchMutex_);
    LetDeviceGo();
    vanished_.store(true, std::memory_order_release);
  }
  changes_.NoteLost();
  waker_.Notify();
}

// The device's descriptor is pointed at /dev/null in one step: the session thread may be
// using the number this moment, and the vanished device must be let go, or a USB adapter
// plugged in again would come back under another name.
void PosixSerialDevice::LetDeviceGo() {
  epoll_ctl(epollFd_, EPOLL_CTL_DEL, fd_, nullptr);
  const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null >= 0) {
    dup2(null, fd_);
    close(null);
  }
}

// Looks for the device at its path about once a second (a device node, or a link such as
// /dev/serial/by-id/..., that appears again), until it opens or the port is closed.
void PosixSerialDevice::AwaitReturn() {
  pollfd wake{wakeFd_, POLLIN, 0};
  poll(&wake, 1, PollTimeout(returnRecheckMs_));
  DrainEventFd(wakeFd_);
  if (stop_.load(std::memory_order_acquire) || !Exists(openPath_) || !FollowLock()) return;
  int fd = -1;
  if (!OpenLine(openPath_, line_, fd).Opened()) return;
  {
    std::lock_guard lock(watchMutex_);
    dup2(fd, fd_);
    close(fd);
    if (!WatchDevice()) {  // nothing would tell of its bytes: as good as not back
      LetDeviceGo();
      return;
    }
  }
  modemLines_.store(HasModemLines(fd_), std::memory_order_relaxed);
  // The new device's DTR and RTS are down until the next send raises them.
  linesRaised_.store(false, std::memory_order_relaxed);
  vanished_.store(false, std::memory_order_release);
  changes_.NoteBack();
  waker_.Notify();
}

// A link can bring the device back under another name (ttyUSB1 where it was ttyUSB0): the
// lock moves to the new name before the line is touched, and a name that another program
// has locked is left to it. Only the receive thread runs while the device is away.
bool PosixSerialDevice::FollowLock() {
  if (lockPath_.empty()) return true;
  const std::string dir = lockPath_.substr(0, lockPath_.find_last_of('/'));
  if (LockPathIn(dir, openPath_) == lockPath_) return true;
  std::string old = std::exchange(lockPath_, {});
  if (TakeUucpLock(openPath_) != 0) {
    lockPath_ = std::move(old);
    return false;
  }
  std::string taken = std::exchange(lockPath_, std::move(old));
  ReleaseUucpLock();
  lockPath_ = std::move(taken);
  SetPortRelease(fd_, lockPath_);
  return true;
}

void PosixSerialDevice::RaiseLines() {
  if (linesRaised_.load(std::memory_order_relaxed)) return;
  // Nothing but Close (or a device that comes back) drops them again, so once is enough.
  const int lines = TIOCM_DTR | TIOCM_RTS;
  ioctl(fd_, TIOCMBIS, &lines);
  linesRaised_.store(true, std::memory_order_relaxed);
}

tnc::SendResult PosixSerialDevice::Send(std::uint8_t b, Millis limit) {
  if (fd_ < 0 || Vanished()) return tnc::SendResult::kTimedOut;
  RaiseLines();
  // Each wait has the whole limit: a long clear-to-send wait must not leave the transmitter
  // only a moment.
  if (!WaitForClearToSend(NowMs() + limit) || !WriteByte(b, NowMs() + limit))
    return tnc::SendResult::kTimedOut;
  return tnc::SendResult::kSent;
}

bool PosixSerialDevice::WaitForClearToSend(std::int64_t deadline) {
  // A device without modem lines (a pseudo-terminal) counts as always clear to send.
  if (!modemLines_.load(std::memory_order_relaxed)) return true;
  for (;;) {
    int status = 0;
    if (ioctl(fd_, TIOCMGET, &status) != 0) return false;  // the adapter went away
    if ((status & TIOCM_CTS) != 0) return true;
    const std::int64_t remaining = deadline - NowMs();
    if (remaining <= 0 || Vanished() || TerminationRequest() != 0) return false;
    poll(nullptr, 0, PollTimeout(std::min<std::int64_t>(remaining, kClearToSendPollMs)));
  }
}

bool PosixSerialDevice::WriteByte(std::uint8_t b, std::int64_t deadline) {
  return WriteSome(std::span(&b, 1), deadline) == 1;
}

// A line with modem lines takes its bytes one by one, each after clear-to-send, since the
// driver itself does not watch it; a line without them (a pseudo-terminal) is always clear to
// send and takes the whole block, in as few writes as it will.
std::size_t PosixSerialDevice::SendBlock(std::span<const std::uint8_t> bytes, Millis limit) {
  if (modemLines_.load(std::memory_order_relaxed)) return SerialDevice::SendBlock(bytes, limit);
  if (fd_ < 0 || Vanished()) return 0;
  RaiseLines();
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const std::size_t wrote = WriteSome(bytes.subspan(sent), NowMs() + limit);
    if (wrote == 0) break;
    sent += wrote;
  }
  return sent;
}

std::size_t PosixSerialDevice::WriteSome(std::span<const std::uint8_t> bytes,
                                         std::int64_t deadline) {
  for (;;) {
    const ssize_t n = write(fd_, bytes.data(), bytes.size());
    if (n > 0) return static_cast<std::size_t>(n);
    if (n < 0 && errno != EAGAIN && errno != EINTR) return 0;
    const std::int64_t remaining = deadline - NowMs();
    if (remaining <= 0 || Vanished() || TerminationRequest() != 0) return 0;
    // A termination request ends the wait too: the program is to end, not to wait for the TNC.
    std::array<pollfd, 2> fds{{{fd_, POLLOUT, 0}, {TerminationFd(), POLLIN, 0}}};
    if (poll(fds.data(), fds.size(), PollTimeout(remaining)) > 0 &&
        (fds[0].revents & POLLOUT) == 0 && (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0)
      return 0;
  }
}

}  // namespace toblix::platform
