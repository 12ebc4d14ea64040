// The printer on Linux, named by TOBLIX_LPT1: a parallel or USB printer device, a file the
// printout is appended to, or "|command" whose standard input receives the printout (a
// spooler such as lpr). Each byte is written through at once.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/printer_port.hpp"

namespace toblix::platform {

inline constexpr const char* kDefaultPrinter = "/dev/lp0";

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
  void Close() override;

 private:
  enum class Kind { kNone, kDevice, kFile, kCommand };

  bool OpenDevice(const std::string& path);
  bool OpenFile(const std::string& path);
  bool StartCommand(const std::string& command);
  // Collects commands that have ended; with `wait`, waits up to a few seconds for them.
  void ReapCommands(bool wait);

  std::string target_;
  Kind kind_ = Kind::kNone;
  int fd_ = -1;
  pid_t command_ = -1;
  // Commands whose input was closed and that may still be printing.
  std::vector<pid_t> finishing_;
};

}  // namespace toblix::platform
