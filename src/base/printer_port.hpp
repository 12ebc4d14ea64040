// The first parallel printer as the printer echo sees it: opened when the echo starts, a
// ready query, one byte at a time, closed when the echo stops or the session ends. The
// platform layer realises it on a printer device, a file or a command's input; tests use a
// fake.
#pragma once

#include <cstdint>

namespace toblix::printer {

inline constexpr int kPrinterOk = 0;
inline constexpr int kOutOfPaper = 159;
inline constexpr int kPrinterOffLine = 160;

class PrinterPort {
 public:
  virtual ~PrinterPort() = default;
  // False when the printer cannot be opened or started (it is then not ready).
  virtual bool Open() = 0;
  // Not busy, selected, paper present and no error.
  virtual bool Ready() = 0;
  // kPrinterOk, kOutOfPaper or kPrinterOffLine.
  virtual int WriteByte(std::uint8_t b) = 0;
  // Harmless when not open.
  virtual void Close() = 0;
};

}  // namespace toblix::printer
