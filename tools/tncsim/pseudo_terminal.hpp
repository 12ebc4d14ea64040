// The simulated TNC's end of a pseudo-terminal. It keeps the slave side open for the whole
// run, so the master never sees a hang-up while the host closes and reopens the device
// between sessions, and it watches the slave for the host's closes.
#pragma once

#include <sys/types.h>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace toblix::tncsim {

class PseudoTerminal {
 public:
  PseudoTerminal() = default;
  ~PseudoTerminal();
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  // Makes the pair with a raw slave side; on a fault returns false with a reason.
  bool Open(std::string& error);
  // Closes the pair, as a device pulled out: the host's reads end in a hang-up and the slave
  // path goes. Open makes a new pair (with a new slave path). The old path's number is kept
  // from every other pseudo-terminal until the simulator ends, as a slave descriptor left
  // open keeps it: a host may still hold a lock that names it, and another program that
  // got the number meanwhile would find its own device locked.
  void Close();
  bool IsOpen() const { return master_ >= 0; }

  int MasterFd() const { return master_; }
  // Readable when the host has closed the slave; -1 when closes cannot be watched.
  int CloseWatchFd() const { return watch_; }
  const std::string& SlavePath() const { return slavePath_; }

  // Reads the close watch; true when the host closed the device at least once.
  bool TakeHostCloses();
  // After the host closed the device: what it left unread is dropped, as a closed serial
  // port would never have received it, and the exclusive-use flag the host set is cleared.
  // The flag outlives the host's close because our slave descriptor keeps the terminal in
  // being, and it would refuse the host's next open.
  void ForgetHost();
  // True when the host has read everything sent to it so far.
  bool HostKeepingUp() const;

  ssize_t Read(char* buffer, std::size_t size);
  ssize_t Write(std::string_view bytes);

 private:
  int master_ = -1;
  int slave_ = -1;
  int watch_ = -1;
  std::vector<int> spent_;  // the slave sides of pairs closed, holding their numbers
  std::string slavePath_;
};

}  // namespace toblix::tncsim
