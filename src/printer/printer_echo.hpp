// F2: every received byte echoed to the printer as it arrives, shaped into lines and pages by
// the LineFeed, PaperSize and LinesPerPage settings. A printer that is not ready when the echo
// starts turns it straight off again; one that runs out of paper or goes off line while
// echoing is reported in a box once and the echo goes off, as it does, after the not-ready
// box, for a printer that takes nothing for the not-ready time.
#pragma once

#include <cstdint>
#include <optional>

#include "base/printer_port.hpp"
#include "session/session_feature.hpp"

namespace toblix::printer {

// How long a printer may take none of the bytes it holds before it counts as not ready.
inline constexpr Millis kNotReadyTime = 10'000;

// F2's label on the key bar, and its slot, which reads "Off" while the echo runs.
inline constexpr session::KeyLabel kPrinterEchoKeys[] = {
    {session::KeyBar::kSession, 2, "-Print On"}};
inline constexpr session::StateSlot kPrinterEchoSlot{2, 7};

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
  bool Stalled();
  void EndEchoAfterFault();
  void PrinterFaultBox(int code);
  void NotSwitchedOnBox();
  void OpenErrorBox();
  void MarkSlot(bool running);

  session::SessionContext& context_;
  PrinterPort& printer_;
  int column_ = 0;
  int lines_ = 0;
  int result_ = kPrinterOk;
  std::uint64_t lastTaken_ = 0;
  std::optional<Millis> stalledSince_;  // since when Taken has stood still with bytes held
  bool active_ = false;
  session::FeaturePlug plug_;
};

}  // namespace toblix::printer
