/*
 * Shows a disk fault in a framed box and tells the caller whether the fault must end a running
 * capture. The code picks a row of a constant table, which gives the box's columns and text. A
 * caller can hold the result until its own work is done and then hand it to CloseCaptureOnRequest,
 * which finds the capture through the registry.
 */
#include "transfer/disk_fault_box.hpp"

#include <iterator>
#include <string_view>

#include "config/dos_error.hpp"
#include "screen/direct_screen.hpp"

namespace toblix::transfer {

namespace {

constexpr Millis kDiskFullShowTime = 2000;

// Both lines must fit between columns x1 and x2: the 51 characters of kCorrectFault go in 13 to
// 67, 55 columns.
struct FaultBox {
  int code;
  int x1, x2;
  std::string_view line1;
  std::string_view line2;
};

constexpr std::string_view kCorrectFault = "  -=<Correct Fault and Press any Key to continue>=-";

constexpr FaultBox kFaultBoxes[] = {
    {config::dos::kDiskWriteError, 23, 58, "  Disk Write ERROR! or Disk FULL",
     "       Receive Discontinued"},
    {config::dos::kWriteProtected, 13, 67, "               Disk is Write-Protected", kCorrectFault},
    {config::dos::kDriveNotReady, 13, 67, "                Disk Drive not Ready", kCorrectFault},
    {config::dos::kHardwareFailure, 4, 77, "                  Disk Not Formatted or Drive Failure",
     " -=<Use Formatted Disk or Check Drive and Press any Key to continue>=-"},
};

// The table has one box for each code that has one, and no other.
constexpr bool BoxesMatchTheCodes() {
  // Equal sizes catch a row too many or too few, and the count below a wrong code: one without a
  // row gives 0, one with two rows gives 2, and either stops the build.
  if (std::size(kFaultBoxes) != std::size(config::kFaultBoxCodes)) return false;
  for (int code : config::kFaultBoxCodes) {
    int boxes = 0;
    for (const FaultBox& box : kFaultBoxes) {
      if (box.code == code) ++boxes;
    }
    if (boxes != 1) return false;
  }
  return true;
}
static_assert(BoxesMatchTheCodes());

}  // namespace

bool DiskFaultBox(screen::TextConsole& console, screen::WindowStack& windows,
                  const config::Settings& settings, int code) {
  const FaultBox* box = nullptr;
  for (const FaultBox& candidate : kFaultBoxes) {
    if (candidate.code == code) box = &candidate;
  }
  // A code without a row shows nothing and asks for no close, so CaptureByte can pass on its flush
  // result without testing it for success first.
  if (box == nullptr) return false;

  using config::Background;
  using config::Foreground;
  windows.OpenBox(box->x1, 10, box->x2, 13, "", 0,
                  screen::MakeAttribute(Foreground(settings.ErrorBoxColour),
                                        Background(settings.BackgroundColour)),
                  screen::kFrameDouble);
  console.ClearWindow();
  console.MoveCursor(1, 1);
  console.SetTextColour(Foreground(settings.ErrorTextColour));
  console.WriteText(box->line1);
  console.NewLine();
  console.SetTextColour(Foreground(settings.PromptHighLightColour));
  console.WriteText(box->line2);
  const bool diskFull = code == config::dos::kDiskWriteError;
  // The write error's box goes by itself after 2000 ms; the others hold the session until a key is
  // read.
  if (diskFull) {
    console.DelayMs(kDiskFullShowTime);
  } else {
    console.ReadWholeKey();
  }
  windows.CloseBox();
  return diskFull;
}

// CloseRunningCapture does nothing when no capture runs, so a request that comes late or twice has
// no effect.
void CloseCaptureOnRequest(session::SessionContext& context, bool request) {
  if (!request) return;
  if (CaptureControl* capture = context.registry.Find<CaptureControl>()) {
    capture->CloseRunningCapture();
  }
}

}  // namespace toblix::transfer
