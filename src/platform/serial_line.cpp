// The serial line's setup on Linux: the termios translation of the line parameters, the
// exclusive open, and the errors of both mapped to what the operator is told.
#include "platform/serial_line.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace toblix::platform {
namespace {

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

}  // namespace

tnc::OpenResult FailedOpen(tnc::OpenFailure failure, const std::string& path, int error) {
  return tnc::OpenResult::Failed(failure, path, std::strerror(error));
}

bool HasModemLines(int fd) {
  int status = 0;
  return ioctl(fd, TIOCMGET, &status) == 0;
}

bool PathExists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0;
}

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

tnc::OpenResult OpenSerialLine(const std::string& path, const tnc::LineParameters& line,
                               int& opened) {
  const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return FailedOpen(FailureOfOpen(errno), path, errno);
  if (IsOwnTerminal(fd)) {
    close(fd);
    return tnc::OpenResult::Failed(tnc::OpenFailure::kOwnTerminal, path);
  }
  termios t{};
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    close(fd);
    return FailedOpen(error == EWOULDBLOCK ? tnc::OpenFailure::kInUse : tnc::OpenFailure::kOther,
                      path, error);
  }
  if (tcgetattr(fd, &t) != 0) {
    const int error = errno;
    close(fd);
    return FailedOpen(FailureOfLineSetting(error), path, error);
  }
  // Refuses further opens by other programs (root excepted, which flock still stops).
  ioctl(fd, TIOCEXCL);
  MakeRawLine(t, line);
  if (tcsetattr(fd, TCSANOW, &t) != 0) {
    const int error = errno;
    ioctl(fd, TIOCNXCL);
    close(fd);
    return FailedOpen(FailureOfLineSetting(error), path, error);
  }
  // What arrived while the port was closed is stale, as the UART's leftover byte is at open.
  tcflush(fd, TCIFLUSH);
  opened = fd;
  return tnc::OpenResult::Success(path);
}

// The line stays raw, as the PC leaves its UART programmed: set back to a cooked line, a
// pseudo-terminal would echo the simulated TNC's own output back to it between sessions.
void CloseSerialLine(int fd) {
  ioctl(fd, TIOCNXCL);
  close(fd);
}

}  // namespace toblix::platform
