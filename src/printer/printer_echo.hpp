// F2: every received byte echoed to the printer as it arrives, shaped into lines and pages by
// the LineFeed, PaperSize and LinesPerPage settings. A printer that is not ready when the echo
// starts turns it straight off again; one that runs out of paper or goes off line while
// echoing is reported in a box and the echo goes on with the next byte.
#pragma once

#include <cstdint>

#include "base/printer_port.hpp"
#include "session/session_feature.hpp"

namespace toblix::printer {

class PrinterEcho : public session::SessionFeature {
 public:
  PrinterEcho(session::SessionContext& context, PrinterPort& printer);
  PrinterEcho(const PrinterEcho&) = delete;
  PrinterEcho& operator=(const PrinterEcho&) = delete;
  // A session that ends with the echo on gives the printer back.
  ~PrinterEcho() override;

  void PrinterToggle();
  void PrintByte(std::uint8_t c);
  bool PrinterReady();

  bool Active() const { return active_; }
  int PrinterColumn() const { return column_; }
  int PrinterLines() const { return lines_; }

 private:
  void StartEcho();
  void StopEcho();
  // Sends one byte unless this byte's printing has already failed; the first failure stands.
  void Put(std::uint8_t b);
  void EndLine(bool printCrLf);
  void PrinterFaultBox(int code);
  void NotSwitchedOnBox();
  void OpenErrorBox();
  void MarkSlot(bool running);

  session::SessionContext& context_;
  PrinterPort& printer_;
  int column_ = 0;
  int lines_ = 0;
  int result_ = kPrinterOk;
  bool active_ = false;
  session::FeaturePlug plug_;
};

}  // namespace toblix::printer
