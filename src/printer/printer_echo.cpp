/*
 * Copies received bytes to the printer while the echo is on, adding line ends and form feeds as
 * the settings ask. The tap set up in the constructor hands bytes to PrintByte, which sends
 * through Put, counts columns and lines, and looks at the outcome once the byte is dealt with. A
 * fault or a stall opens a box, waits for a key and ends the echo through StopEcho. active_ is the
 * on/off state behind F2, the tap and the slot mark; result_ carries a failure from Put back to
 * PrintByte.
 */
#include "printer/printer_echo.hpp"

#include "base/pc_keys.hpp"
#include "screen/direct_screen.hpp"
#include "screen/session_windows.hpp"

namespace toblix::printer {

namespace {

namespace keys = screen::keys;

// Without a paper width a line still ends after this many bytes.
constexpr int kWidestLine = 132;

}  // namespace

// plug_ is the last member declared, so it is built after active_ and destroyed before the members
// its callbacks use.
PrinterEcho::PrinterEcho(session::SessionContext& context, PrinterPort& printer)
    : context_(context), printer_(printer), plug_(context.registry) {
  plug_.OnKey(keys::kF2, [this] { PrinterToggle(); });
  plug_.TapsReceivedBytes(active_, [this](std::uint8_t b) { PrintByte(b); });
  plug_.MarksSlotWhileRunning(kPrinterEchoSlot, [this] { return active_; });
}

// Closes the port without StopEcho, so nothing is drawn while the session is being torn down.
PrinterEcho::~PrinterEcho() {
  if (active_) printer_.Close();
}

void PrinterEcho::PrinterToggle() {
  if (active_) {
    StopEcho();
  } else {
    StartEcho();
  }
}

void PrinterEcho::StartEcho() {
  active_ = true;
  MarkSlot(true);
  // On failure the slot is marked off again and the port closed, even when Open itself failed.
  // column_ and lines_ are not reset on either path, so the page position carries over from an
  // earlier echo.
  const bool opened = printer_.Open();
  if (opened && PrinterReady()) {
    lastTaken_ = printer_.Taken();
    // Starts the stall clock afresh, so standstill time from an earlier echo cannot count against
    // this one.
    stalledSince_.reset();
    return;
  }
  NotSwitchedOnBox();
  active_ = false;
  MarkSlot(false);
  printer_.Close();
}

void PrinterEcho::StopEcho() {
  screen::TextConsole& console = context_.services.console;
  const config::Settings& settings = context_.services.settings;
  active_ = false;
  // MarkSlot leaves the full screen selected, so a caller that goes on writing in another window
  // must select it again.
  MarkSlot(false);
  console.SetTextBackground(config::Background(settings.BackgroundColour));
  console.SetTextColour(config::Foreground(settings.IndicatorTextColour));
  printer_.Close();
}

bool PrinterEcho::PrinterReady() {
  return printer_.Ready();
}

void PrinterEcho::PrintByte(std::uint8_t c) {
  const config::Settings& settings = context_.services.settings;
  result_ = kPrinterOk;

  // With LineFeed 0 bytes pass unchanged. Otherwise CR goes out as CR LF and a received LF is
  // dropped, so a received CR LF still feeds one line, not two.
  if (settings.LineFeed == 0) {
    Put(c);
  } else if (c == keys::kCr) {
    Put(keys::kCr);
    Put(keys::kLf);
  } else if (c != keys::kLf) {
    Put(c);
  }

  // Counts received bytes, not printed ones: CR and a dropped LF take a column too.
  ++column_;
  if (settings.LinesPerPage != 0) {
    if (settings.PaperSize != 0) {
      // With PaperSize 80 the 80th byte makes the line full, and EndLine sends the CR LF that the
      // data did not bring.
      const bool full = column_ >= settings.PaperSize;
      if (c == keys::kCr || full) EndLine(full);
    } else if (c == keys::kCr || column_ > kWidestLine) {
      // Without a paper width the line is counted but no CR LF is sent: a run without CR counts as
      // a line at its 133rd byte.
      EndLine(false);
    }
  } else {
    const int width = settings.PaperSize != 0 ? settings.PaperSize : kWidestLine;
    // A CR short of the width just restarts the count. At width 80, a CR as 40th byte sets column_
    // to 0, while any 80th byte, CR included, falls through to the CR LF below. Lines are not
    // counted here, as there are no pages.
    if (c == keys::kCr && column_ < width) column_ = 0;
    if (column_ >= width) {
      Put(keys::kCr);
      Put(keys::kLf);
      column_ = 0;
    }
  }

  // One box per fault: a printer that fails every byte would otherwise ask for a key per
  // received byte, and the operator could never get to F2 again.
  if (result_ == kOutOfPaper || result_ == kPrinterOffLine) {
    PrinterFaultBox(result_);
    EndEchoAfterFault();
  } else if (Stalled()) {
    NotSwitchedOnBox();
    EndEchoAfterFault();
  }
}

// A printer that holds bytes and has taken none of them for the not-ready time is as good as
// switched off. The clock is only read while bytes are held.
bool PrinterEcho::Stalled() {
  // Runs from PrintByte alone, so a standstill is noticed when the next byte arrives, not when the
  // time is up.
  if (printer_.Held() == 0) {
    stalledSince_.reset();
    return false;
  }
  const Millis now = context_.services.console.GetClock().Now();
  // Any progress, or the first look with bytes held, restarts the clock. If it starts at 5,000 ms
  // and Taken stays the same, a look at 14,999 is still false and one at 15,000 is true.
  if (const std::uint64_t taken = printer_.Taken(); taken != lastTaken_ || !stalledSince_) {
    lastTaken_ = taken;
    stalledSince_ = now;
    return false;
  }
  return now - *stalledSince_ >= kNotReadyTime;
}

// The echo is off (the F2 slot says so) and the receive path goes on in its window.
void PrinterEcho::EndEchoAfterFault() {
  // The order matters: StopEcho ends on the full screen, selecting the receive window puts the
  // cursor at its top left, and only then can MoveCursor return it to where received text goes on.
  StopEcho();
  screen::SelectReceiveWindow(context_.services.console, context_.services.settings);
  context_.services.console.MoveCursor(context_.state.ReceiveCursor.x,
                                       context_.state.ReceiveCursor.y);
}

void PrinterEcho::Put(std::uint8_t b) {
  // After a failure the rest of a CR LF pair or a form feed is skipped, so result_ still holds the
  // code that picks the box.
  if (result_ != kPrinterOk) return;
  result_ = printer_.WriteByte(b);
}

void PrinterEcho::EndLine(bool printCrLf) {
  if (printCrLf) {
    Put(keys::kCr);
    Put(keys::kLf);
  }
  column_ = 0;
  ++lines_;
  // Needs LinesPerPage above 0, which PrintByte checks; with 0 each line would end in a form feed.
  // With 60, the 60th line sends one and the count starts again.
  if (lines_ >= context_.services.settings.LinesPerPage) {
    Put(keys::kFormFeed);
    lines_ = 0;
  }
}

void PrinterEcho::OpenErrorBox() {
  const config::Settings& settings = context_.services.settings;
  context_.services.windows.OpenBox(
      19, 10, 61, 13, "", screen::MakeAttribute(config::Foreground(settings.ErrorTextColour), 0),
      screen::MakeAttribute(config::Foreground(settings.ErrorBoxColour),
                            config::Background(settings.BackgroundColour)),
      screen::kFrameDouble);
  context_.services.console.ClearWindow();
  context_.services.console.MoveCursor(1, 1);
}

void PrinterEcho::NotSwitchedOnBox() {
  screen::TextConsole& console = context_.services.console;
  const config::Settings& settings = context_.services.settings;
  screen::SelectReceiveWindow(console, settings);
  screen::HideCursor(console);
  OpenErrorBox();
  console.SetTextColour(config::Foreground(settings.ErrorTextColour));
  console.WriteText("     Your Printer is Not Switched on");
  console.NewLine();
  console.SetTextColour(config::Foreground(settings.PromptHighLightColour));
  console.WriteText("     -=<Press any key to continue>=-");
  // The box stays up until ReadWholeKey returns, which holds up PrintByte or StartEcho for as
  // long.
  console.ReadWholeKey();
  context_.services.windows.CloseBox();
}

void PrinterEcho::PrinterFaultBox(int code) {
  screen::TextConsole& console = context_.services.console;
  const config::Settings& settings = context_.services.settings;
  screen::SelectReceiveWindow(console, settings);
  OpenErrorBox();
  console.SetTextColour(config::Foreground(settings.ErrorTextColour));
  // Any code but kOutOfPaper reads as off line; PrintByte calls this for those two faults alone.
  console.WriteText(code == kOutOfPaper ? "    Your Printer Has Run Out Of PAPER"
                                        : "    Your Printer Is OFF line");
  console.NewLine();
  console.SetTextColour(config::Foreground(settings.PromptHighLightColour));
  console.WriteText(" -=<Press any Key to Continue>=-");
  console.ReadWholeKey();
  context_.services.windows.CloseBox();
  console.MoveCursor(context_.state.ReceiveCursor.x, context_.state.ReceiveCursor.y);
}

// The slot is on the key bar, outside every window but the whole screen.
void PrinterEcho::MarkSlot(bool running) {
  screen::SelectFullScreen(context_.services.console);
  session::MarkStateSlot(context_.services.console, context_.services.settings,
                         context_.services.keyBar, kPrinterEchoSlot, running);
}

}  // namespace toblix::printer
