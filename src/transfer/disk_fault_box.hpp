// The one way a disk fault met by a transfer file or a message-buffer file is reported: a box
// for the four codes the operator can act on (101 disk full, 150 write-protected, 152 drive
// not ready, 162 hardware failure), nothing for any other code.
#pragma once

#include "base/settings.hpp"
#include "screen/text_console.hpp"
#include "screen/window_stack.hpp"
#include "session/session_feature.hpp"

namespace toblix::transfer {

// Shows the box for code and returns CaptureCloseRequest: true only after the disk-full box,
// whose capture must then be closed. The box for 101 goes after two seconds; the others wait
// for one key (read whole, so an extended key leaves nothing behind), which does nothing else.
bool DiskFaultBox(screen::TextConsole& console, screen::WindowStack& windows,
                  const config::Settings& settings, int code);

// What the other features may ask of the capture: a disk-full box met anywhere says "Receive
// Discontinued", and the running capture then closes.
class CaptureControl {
 public:
  virtual void CloseRunningCapture() = 0;

 protected:
  ~CaptureControl() = default;
};

// After a box that said "Receive Discontinued" (request true), the running capture, if any,
// is closed as that box said, whichever feature met the fault.
void CloseCaptureOnRequest(session::SessionContext& context, bool request);

}  // namespace toblix::transfer
