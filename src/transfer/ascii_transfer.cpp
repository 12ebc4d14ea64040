#include "transfer/ascii_transfer.hpp"

#include <array>

#include "base/pc_keys.hpp"
#include "config/dos_error.hpp"
#include "screen/direct_screen.hpp"
#include "transfer/disk_fault_box.hpp"
#include "transfer/file_name_prompt.hpp"

namespace toblix::transfer {

namespace {

namespace keys = screen::keys;

constexpr std::string_view kSendTitle = " Ascii Send ";
constexpr std::string_view kCaptureTitle = " Ascii Receive ";
constexpr std::string_view kPathMessage = "      Incorrect file Path. Please re-enter.";

// The code a failed capture write is reported with. Write-protected, not ready and a failing
// drive keep their own boxes; every other failure, one without a box of its own included, is
// the disk write error, whose box closes the capture: bytes a capture loses are never lost
// without a word.
int CaptureFault(int code) {
  if (code == 0 || config::HasFaultBox(code)) return code;
  return config::dos::kDiskWriteError;
}

}  // namespace

AsciiTransfer::AsciiTransfer(session::SessionContext& context, config::FileSystem& files)
    : context_(context), services_(context.services, files), plug_(context.registry) {
  plug_.OnKey(keys::kF3, [this] { AsciiSend(); });
  plug_.OnKey(keys::kF4, [this] { AsciiCapture(); });
  plug_.Pumps(sending_, [this] { return PumpAsciiSend(); });
  plug_.TapsReceivedBytes(capturing_, [this](std::uint8_t b) { CaptureByte(b); });
  plug_.MarksSlotWhileRunning(kAsciiSendSlot, [this] { return sending_; });
  plug_.MarksSlotWhileRunning(kAsciiReceiveSlot, [this] { return capturing_; });
  plug_.Offers<CaptureControl>(*this);
}

void AsciiTransfer::CloseRunningCapture() {
  if (capturing_) CloseCapture();
}

// The session is over: what was captured goes to the file, quietly, since no box can be
// shown any more.
AsciiTransfer::~AsciiTransfer() {
  if (captureFile_) {
    FlushCapture();
    captureFile_->Close();
  }
  if (sendFile_) sendFile_->Close();
}

void AsciiTransfer::AsciiSend() {
  if (sending_) {
    CloseSend();
  } else {
    OpenSend();
  }
}

void AsciiTransfer::AsciiCapture() {
  if (capturing_) {
    CloseCapture();
  } else {
    OpenCapture();
  }
}

void AsciiTransfer::OpenSend() {
  PromptResult result = FileNamePrompt(
      services_, {kSendTitle, "         ENTER File name including Path.", kPathMessage, ""},
      kAsciiSendSlot, PromptVariant::kReading);
  CloseCaptureOnRequest(context_, result.captureCloseRequest);
  if (result.Cancelled()) return;
  sendFile_ = std::move(result.file);
  sendAtEnd_ = false;
  sendText_ = {};
  sending_ = true;
}

void AsciiTransfer::CloseSend() {
  sending_ = false;
  screen::HideCursor(services_.console);
  FileClosedNotice(services_, kSendTitle, "   File Closed.", kAsciiSendSlot, std::move(sendFile_));
}

void AsciiTransfer::OpenCapture() {
  PromptResult result = FileNamePrompt(
      services_, {kCaptureTitle, "      ENTER File Name to Use including Path.", kPathMessage, ""},
      kAsciiReceiveSlot, PromptVariant::kCreating);
  if (result.Cancelled()) return;
  captureFile_ = std::move(result.file);
  captureBuffer_.clear();
  captureBuffer_.reserve(kCaptureBufferSize);
  nextFlush_ = kCaptureBufferSize;
  capturing_ = true;
}

// faultShown: the capture closes after a write fault whose box has just been shown; the last
// try to write what it kept says nothing more when it fails too.
void AsciiTransfer::CloseCapture(bool faultShown) {
  capturing_ = false;
  screen::HideCursor(services_.console);
  const int flushed = CaptureFault(FlushCapture());
  if (flushed != 0 && !faultShown) {
    DiskFaultBox(services_.console, services_.windows, services_.settings, flushed);
  }
  const int closed = CaptureFault(FileClosedNotice(services_, kCaptureTitle, "    File Closed",
                                                   kAsciiReceiveSlot, std::move(captureFile_)));
  // A close that fails after a fault already reported says nothing new.
  if (flushed == 0 && !faultShown && closed != 0) {
    DiskFaultBox(services_.console, services_.windows, services_.settings, closed);
  }
}

// One block of the file a call, so the keyboard is looked at between blocks: F3 stops the send
// and closes the file, other keys wait until the file is out. A read that fails sends nothing;
// after a fault the operator can put right (write-protected, not ready) the read is tried
// again, and after any other the send stops as at the end of the file, so a lasting fault
// cannot hold the session for ever. Returns whether there is more to send.
bool AsciiTransfer::PumpAsciiSend() {
  if (!sendFile_ || sendAtEnd_) return false;
  screen::TextConsole& console = services_.console;
  if (console.TakeKeyIfPressed({0, keys::kF3})) {
    CloseSend();
    return false;
  }
  screen::ShowEditCursor(console, context_.state.InsertMode);
  std::array<std::uint8_t, kSendReadSize> buffer{};
  bool closeCapture = false;
  std::size_t count = 0;
  const int code = sendFile_->Read(buffer, count);
  if (code != 0) {
    closeCapture = DiskFaultBox(console, services_.windows, services_.settings, code);
    if (code != config::dos::kWriteProtected && code != config::dos::kDriveNotReady) {
      sendAtEnd_ = true;
    }
  } else if (count == 0) {
    sendAtEnd_ = true;
  }
  SendChunk(std::span<const std::uint8_t>(buffer.data(), count));
  context_.state.TransmitCursor = {console.CursorX(), console.CursorY()};
  CloseCaptureOnRequest(context_, closeCapture);
  return !sendAtEnd_;
}

// The chunk goes to the line with each line end as one CR, as one block where the device takes
// it so; the screen shows every byte of it as it goes, and a byte that timed out has its
// report where it stands, before it is shown, as a byte sent on its own would.
void AsciiTransfer::SendChunk(std::span<const std::uint8_t> bytes) {
  screen::TextConsole& console = services_.console;
  sendText_.PutBlock(bytes, services_.port, console);
}

// A write that fails shows its box when it is met: after the faults the operator can put right
// the capture goes on, and after any other the capture is closed. What a failed write could
// not put in the file stays gathered and goes with the next write, which comes when another
// buffer's worth has arrived, so a fault that lasts shows its box once per buffer, not once
// per byte.
void AsciiTransfer::CaptureByte(std::uint8_t b) {
  if (!captureFile_) return;
  captureBuffer_.push_back(b);
  if (captureBuffer_.size() < nextFlush_) return;
  const int code = CaptureFault(FlushCapture());
  nextFlush_ = captureBuffer_.size() + kCaptureBufferSize;
  if (DiskFaultBox(services_.console, services_.windows, services_.settings, code)) {
    CloseCapture(true);
  }
}

int AsciiTransfer::FlushCapture() {
  if (captureBuffer_.empty() || !captureFile_) return 0;
  std::size_t written = 0;
  const int code = captureFile_->Write(captureBuffer_, written);
  captureBuffer_.erase(captureBuffer_.begin(),
                       captureBuffer_.begin() +
                           static_cast<std::ptrdiff_t>(std::min(written, captureBuffer_.size())));
  return code;
}

}  // namespace toblix::transfer
