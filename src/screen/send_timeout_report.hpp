// The serial port's timeout report on the screen: "<<<TIMEOUT>>>" at the cursor of the
// current window, then a new line.
#pragma once

#include "screen/text_console.hpp"
#include "tnc/serial_port.hpp"

namespace toblix::screen {

class ConsoleTimeoutReport : public tnc::SendTimeoutReport {
 public:
  explicit ConsoleTimeoutReport(TextConsole& console) : console_(console) {}
  void SendTimedOut() override {
    console_.WriteText("<<<TIMEOUT>>>");
    console_.NewLine();
  }

 private:
  TextConsole& console_;
};

}  // namespace toblix::screen
