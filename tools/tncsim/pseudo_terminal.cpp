// POSIX pseudo-terminal handling. The master is non-blocking so one poll loop serves it; the
// slave descriptor is never read or written, and never locked with flock, since the host
// locks the device it opens.
#include "tools/tncsim/pseudo_terminal.hpp"

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace toblix::tncsim {
namespace {

// Reads errno, so it must run straight after the failed call, before another call can overwrite
// it.
bool Fail(std::string& error, const std::string& what) {
  error = what + ": " + std::strerror(errno);
  return false;
}

bool MakeRaw(int fd) {
  termios tio{};
  if (tcgetattr(fd, &tio) != 0) return false;
  cfmakeraw(&tio);
  // CLOCAL ignores modem control lines, which a pseudo-terminal does not have; CREAD keeps input
  // enabled.
  tio.c_cflag |= CLOCAL | CREAD;
  tio.c_cc[VMIN] = 1;
  tio.c_cc[VTIME] = 0;
  cfsetispeed(&tio, B9600);
  cfsetospeed(&tio, B9600);
  return tcsetattr(fd, TCSANOW, &tio) == 0;
}

}  // namespace

PseudoTerminal::~PseudoTerminal() {
  // Close comes first because it moves a live slave descriptor into spent_, where the loop then
  // closes it with the older ones.
  Close();
  for (const int fd : spent_)
    close(fd);
}

void PseudoTerminal::Close() {
  if (slave_ >= 0) spent_.push_back(slave_);
  slave_ = -1;
  for (int* fd : {&watch_, &master_}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
}

bool PseudoTerminal::Open(std::string& error) {
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0) return Fail(error, "posix_openpt");
  if (grantpt(master_) != 0) return Fail(error, "grantpt");
  if (unlockpt(master_) != 0) return Fail(error, "unlockpt");
  char path[256];
  if (ptsname_r(master_, path, sizeof path) != 0) return Fail(error, "ptsname");
  slavePath_ = path;
  const int flags = fcntl(master_, F_GETFL);
  // O_NONBLOCK is added to the flags just read, so those already set on the master survive.
  if (flags < 0 || fcntl(master_, F_SETFL, flags | O_NONBLOCK) != 0) {
    return Fail(error, "fcntl");
  }
  slave_ = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (slave_ < 0) return Fail(error, path);
  // Raw before anyone else opens it, so the host's first bytes already pass unchanged.
  if (!MakeRaw(slave_)) return Fail(error, "tcsetattr");
  watch_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  // Both masks are needed: a close is reported as one or the other, depending on whether the
  // descriptor was open for writing. Without a watch, Open still succeeds and watch_ stays -1.
  if (watch_ >= 0 && inotify_add_watch(watch_, path, IN_CLOSE_WRITE | IN_CLOSE_NOWRITE) < 0) {
    close(watch_);
    watch_ = -1;
  }
  return true;
}

bool PseudoTerminal::TakeHostCloses() {
  if (watch_ < 0) return false;
  alignas(inotify_event) char events[4096];
  bool closed = false;
  // Reads until the queue is empty, or the descriptor would stay readable and wake the poll again.
  // Several closes merge into one true.
  for (;;) {
    const ssize_t got = read(watch_, events, sizeof events);
    if (got <= 0) break;
    for (ssize_t at = 0; at < got;) {
      inotify_event event;
      std::memcpy(&event, events + at, sizeof event);
      if (event.mask & (IN_CLOSE_WRITE | IN_CLOSE_NOWRITE)) closed = true;
      // Records vary in length: a 16-byte header, then len bytes of name, so len 0 advances by 16.
      at += static_cast<ssize_t>(sizeof event + event.len);
    }
  }
  return closed;
}

void PseudoTerminal::ForgetHost() {
  ioctl(slave_, TIOCNXCL);
  // On the slave side, the input queue holds what the master wrote and the host has not read.
  tcflush(slave_, TCIFLUSH);
}

bool PseudoTerminal::HostKeepingUp() const {
  int unread = 0;
  // A failed query counts as keeping up, so it cannot hold back traffic; 5 unread bytes give
  // false.
  return ioctl(slave_, TIOCINQ, &unread) != 0 || unread == 0;
}

ssize_t PseudoTerminal::Read(char* buffer, std::size_t size) {
  return read(master_, buffer, size);
}

ssize_t PseudoTerminal::Write(std::string_view bytes) {
  // May accept fewer bytes than offered, or return -1 with EAGAIN when full; the caller must keep
  // the remainder.
  return write(master_, bytes.data(), bytes.size());
}

}  // namespace toblix::tncsim
