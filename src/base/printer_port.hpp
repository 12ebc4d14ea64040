// The first parallel printer as the printer echo sees it: opened when the echo starts, a
// ready query, one byte at a time, closed when the echo stops or the session ends. A write
// never waits for the printer: what it does not take at once is held, up to a bound, and
// handed on as it takes more. The platform layer realises it on a printer device, a file or
// a command's input; tests use a fake.
#pragma once

#include <cstddef>
#include <cstdint>

namespace toblix::printer {

inline constexpr int kPrinterOk = 0;
inline constexpr int kOutOfPaper = 159;
inline constexpr int kPrinterOffLine = 160;
// Not a fault: the printer has taken nothing of late and the hold is full, so the byte is
// not printed.
inline constexpr int kPrinterBusy = -1;

class PrinterPort {
 public:
  virtual ~PrinterPort() = default;
  // False when the printer cannot be opened or started (it is then not ready).
  virtual bool Open() = 0;
  // Not busy, selected, paper present and no error.
  virtual bool Ready() = 0;
  // kPrinterOk (printed or held), kPrinterBusy, kOutOfPaper or kPrinterOffLine.
  virtual int WriteByte(std::uint8_t b) = 0;
  // Bytes written and not yet taken by the printer.
  virtual std::size_t Held() const = 0;
  // Bytes the printer has taken since it was opened: a count that stands still while bytes
  // are held means the printer takes nothing.
  virtual std::uint64_t Taken() const = 0;
  // Harmless when not open.
  virtual void Close() = 0;
};

}  // namespace toblix::printer
