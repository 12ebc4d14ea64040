#include "transfer/ascii_transfer.hpp"

#include <array>

#include "config/dos_error.hpp"
#include "screen/direct_screen.hpp"
#include "screen/pc_keys.hpp"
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
    : context_(context), services_(context.services, files) {
  session::SessionActions& actions = context.actions;
  actions.asciiSend = [this] { AsciiSend(); };
  actions.asciiCapture = [this] { AsciiCapture(); };
  actions.pumpAsciiSend = [this] { PumpAsciiSend(); };
  actions.captureByte = [this](std::uint8_t b) { CaptureByte(b); };
  context.state.AsciiSendActive = false;
  context.state.AsciiReceiveActive = false;
}

// The session is over: what was captured goes to the file, quietly, since no box can be
// shown any more.
AsciiTransfer::~AsciiTransfer() {
  session::SessionActions& actions = context_.actions;
  actions.asciiSend = nullptr;
  actions.asciiCapture = nullptr;
  actions.pumpAsciiSend = nullptr;
  actions.captureByte = nullptr;
  context_.state.AsciiSendActive = false;
  context_.state.AsciiReceiveActive = false;
  if (captureFile_) {
    FlushCapture();
    captureFile_->Close();
  }
  if (sendFile_) sendFile_->Close();
}

void AsciiTransfer::AsciiSend() {
  if (context_.state.AsciiSendActive) {
    CloseSend();
  } else {
    OpenSend();
  }
}

void AsciiTransfer::AsciiCapture() {
  if (context_.state.AsciiReceiveActive) {
    CloseCapture();
  } else {
    OpenCapture();
  }
}

void AsciiTransfer::OpenSend() {
  PromptResult result = FileNamePrompt(
      services_, {kSendTitle, "         ENTER File name including Path.", kPathMessage, ""},
      session::StateSlot::kAsciiSend, PromptVariant::kReading);
  if (result.Cancelled()) return;
  sendFile_ = std::move(result.file);
  sendAtEnd_ = false;
  context_.state.AsciiSendActive = true;
}

void AsciiTransfer::CloseSend() {
  context_.state.AsciiSendActive = false;
  screen::HideCursor(services_.console);
  FileClosedNotice(services_, kSendTitle, "   File Closed.", session::StateSlot::kAsciiSend,
                   std::move(sendFile_));
}

void AsciiTransfer::OpenCapture() {
  PromptResult result = FileNamePrompt(
      services_, {kCaptureTitle, "      ENTER File Name to Use including Path.", kPathMessage, ""},
      session::StateSlot::kAsciiReceive, PromptVariant::kCreating);
  if (result.Cancelled()) return;
  captureFile_ = std::move(result.file);
  captureBuffer_.clear();
  captureBuffer_.reserve(kCaptureBufferSize);
  context_.state.AsciiReceiveActive = true;
}

void AsciiTransfer::CloseCapture() {
  context_.state.AsciiReceiveActive = false;
  screen::HideCursor(services_.console);
  const int flushed = CaptureFault(FlushCapture());
  if (flushed != 0) DiskFaultBox(services_.console, services_.windows, services_.settings, flushed);
  const int closed =
      CaptureFault(FileClosedNotice(services_, kCaptureTitle, "    File Closed",
                                    session::StateSlot::kAsciiReceive, std::move(captureFile_)));
  // A close that fails after a fault already reported says nothing new.
  if (flushed == 0 && closed != 0) {
    DiskFaultBox(services_.console, services_.windows, services_.settings, closed);
  }
}

// The rest of the file goes out in this one call. A read that fails sends nothing; after a
// fault the operator can put right (write-protected, not ready) the read is tried again, and
// after any other the send stops as at the end of the file, so a lasting fault cannot hold
// the session for ever.
void AsciiTransfer::PumpAsciiSend() {
  if (!sendFile_ || sendAtEnd_) return;
  screen::TextConsole& console = services_.console;
  screen::ShowEditCursor(console, context_.state.InsertMode);
  std::array<std::uint8_t, kSendReadSize> buffer{};
  while (!sendAtEnd_) {
    std::size_t count = 0;
    const int code = sendFile_->Read(buffer, count);
    if (code != 0) {
      DiskFaultBox(console, services_.windows, services_.settings, code);
      if (code != config::dos::kWriteProtected && code != config::dos::kDriveNotReady) {
        sendAtEnd_ = true;
      }
      continue;
    }
    if (count == 0) sendAtEnd_ = true;
    SendChunk(std::span<const std::uint8_t>(buffer.data(), count));
  }
  context_.state.TransmitCursor = {console.CursorX(), console.CursorY()};
}

// The chunk goes to the line without its line feeds, as one block where the device takes it
// so; the screen shows every byte of it as it goes, and a byte that timed out has its report
// where it stands, before it is shown, as a byte sent on its own would.
void AsciiTransfer::SendChunk(std::span<const std::uint8_t> bytes) {
  screen::TextConsole& console = services_.console;
  std::array<std::uint8_t, kSendReadSize> line{};
  std::size_t count = 0;
  for (std::uint8_t b : bytes) {
    if (b != keys::kLf && count < line.size()) line[count++] = b;
  }
  std::size_t shown = 0;
  // Shows the next n bytes that go to the line, with the line feeds among and after them.
  auto showThrough = [&](std::size_t n) {
    while (shown < bytes.size() && (n > 0 || bytes[shown] == keys::kLf)) {
      if (bytes[shown] != keys::kLf) --n;
      console.WriteText(static_cast<char>(bytes[shown++]));
    }
  };
  std::size_t sent = 0;
  while (sent < count) {
    const std::size_t went = services_.port.SendSome(std::span(line).subspan(sent, count - sent));
    showThrough(went);
    sent += went;
    if (sent == count) break;
    services_.port.ReportTimeout();
    showThrough(1);
    ++sent;
  }
  showThrough(0);
}

// A write that fails shows its box when it is met: after the faults the operator can put right
// the capture goes on, and after any other the capture is closed.
void AsciiTransfer::CaptureByte(std::uint8_t b) {
  if (!captureFile_) return;
  captureBuffer_.push_back(b);
  if (captureBuffer_.size() < kCaptureBufferSize) return;
  const int code = CaptureFault(FlushCapture());
  if (DiskFaultBox(services_.console, services_.windows, services_.settings, code)) {
    AsciiCapture();
  }
}

int AsciiTransfer::FlushCapture() {
  if (captureBuffer_.empty() || !captureFile_) return 0;
  const int code = captureFile_->Write(captureBuffer_);
  captureBuffer_.clear();
  return code;
}

}  // namespace toblix::transfer
