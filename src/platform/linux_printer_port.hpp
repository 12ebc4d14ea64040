// The printer on Linux, named by TOBLIX_LPT1: a parallel or USB printer device, a file the
// printout is appended to, or "|command" whose standard input receives the printout (a
// spooler such as lpr). Each byte is written through at once when the printer takes it, and
// held, up to kPrinterHoldLimit, when it does not: a write never waits for the printer.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/printer_port.hpp"

namespace toblix::platform {

inline constexpr const char* kDefaultPrinter = "/dev/lp0";
// The most bytes held for a printer that does not take them as fast as they come.
inline constexpr std::size_t kPrinterHoldLimit = 1 << 20;

// TOBLIX_LPT1, or the first parallel printer when it is unset or empty.
std::string PrinterTargetFromEnvironment();

class LinuxPrinterPort : public printer::PrinterPort {
 public:
  explicit LinuxPrinterPort(std::string target);
  LinuxPrinterPort(const LinuxPrinterPort&) = delete;
  LinuxPrinterPort& operator=(const LinuxPrinterPort&) = delete;
  // Closes the output and gives a printing command a few seconds to finish its job.
  ~LinuxPrinterPort() override;

  bool Open() override;
  bool Ready() override;
  int WriteByte(std::uint8_t b) override;
  std::size_t Held() const override { return held_.size() - heldFrom_; }
  std::uint64_t Taken() const override { return taken_; }
  // Gives the printer a short while to take what is held, then closes the output.
  void Close() override;

 private:
  enum class Kind { kNone, kDevice, kFile, kCommand };

  bool OpenDevice(const std::string& path);
  bool OpenFile(const std::string& path);
  bool StartCommand(const std::string& command);
  // Collects commands that have ended; with `wait`, waits up to a few seconds for them.
  void ReapCommands(bool wait);
  // Writes what is held as far as the printer takes it now: kPrinterOk or the fault.
  int HandOn();
  void DrainBeforeClose();

  std::string target_;
  Kind kind_ = Kind::kNone;
  int fd_ = -1;
  pid_t command_ = -1;
  std::vector<std::uint8_t> held_;  // bytes from heldFrom_ on wait for the printer
  std::size_t heldFrom_ = 0;
  std::uint64_t taken_ = 0;
  // Commands whose input was closed and that may still be printing.
  std::vector<pid_t> finishing_;
};

}  // namespace toblix::platform
