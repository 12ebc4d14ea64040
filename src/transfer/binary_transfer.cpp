/*
 * Takes a YAPP send or receive from the key press to the closing notice within one call: the
 * file-name prompt yields the file and its name, YappTransfer runs until it ends, and the cursor
 * goes back to the receive position. A receive also puts a guard around the file, which deletes it
 * unless the transfer reports it complete.
 */
#include "transfer/binary_transfer.hpp"

#include "base/pc_keys.hpp"
#include "transfer/disk_fault_box.hpp"
#include "transfer/file_name_prompt.hpp"
#include "transfer/yapp_engine.hpp"

namespace toblix::transfer {

namespace {

constexpr std::string_view kSendTitle = " Binary Send ";
constexpr std::string_view kReceiveTitle = " Binary Receive ";

// Deletes a received file that did not arrive whole, however the receive ends.
class PartialFile {
 public:
  // file is the caller's own pointer, held by reference, so it must outlive this object; name is a
  // copy, and the caller's stays usable.
  PartialFile(config::FileSystem& files, std::string name, std::unique_ptr<config::File>& file)
      : files_(files), name_(std::move(name)), file_(file) {}
  PartialFile(const PartialFile&) = delete;
  PartialFile& operator=(const PartialFile&) = delete;
  ~PartialFile() { Discard(); }
  void Keep() { done_ = true; }
  // Acts once: done_ is set first, so the destructor does nothing after Keep or an earlier
  // Discard. The file is closed and the caller's pointer emptied before the delete, which goes by
  // name and so happens even when the pointer is already empty.
  void Discard() {
    if (done_) return;
    done_ = true;
    if (file_) file_->Close();
    file_.reset();
    files_.Delete(name_);
  }

 private:
  config::FileSystem& files_;
  std::string name_;
  std::unique_ptr<config::File>& file_;
  bool done_ = false;
};

}  // namespace

BinaryTransfer::BinaryTransfer(session::SessionContext& context, config::FileSystem& files)
    : context_(context), services_(context.services, files), plug_(context.registry) {
  plug_.OnKey(screen::keys::kF7, [this] { BinarySend(); });
  plug_.OnKey(screen::keys::kF8, [this] { BinaryReceive(); });
}

void BinaryTransfer::BinarySend() {
  PromptResult prompt = FileNamePrompt(services_,
                                       {kSendTitle, "         ENTER File name including Path.",
                                        "      Incorrect file Path. Please re-enter.", ""},
                                       kBinarySendSlot, PromptVariant::kReading);
  // Done before the Cancelled check, as a cancelled prompt can still carry a close request.
  CloseCaptureOnRequest(context_, prompt.captureCloseRequest);
  if (prompt.Cancelled()) return;
  YappTransfer transfer(services_, context_.state, context_.histories, prompt.file, prompt.name);
  transfer.Run(YappState::kSendInit);
  FileClosedNotice(services_, kSendTitle, "   File Closed.", kBinarySendSlot,
                   std::move(prompt.file));
  CloseCaptureOnRequest(context_, transfer.CaptureCloseRequest());
  BackToReceiveCursor();
}

void BinaryTransfer::BinaryReceive() {
  PromptResult prompt =
      FileNamePrompt(services_,
                     {kReceiveTitle, "     ENTER File Name to Use including Path.",
                      "         Path not found. Please re-enter", " "},
                     kBinaryReceiveSlot, PromptVariant::kCreating);
  CloseCaptureOnRequest(context_, prompt.captureCloseRequest);
  if (prompt.Cancelled()) return;
  // Declared after prompt and before transfer: if Run throws, transfer is destroyed first, then
  // the guard deletes the file while prompt.file still exists.
  PartialFile partial(services_.files, prompt.name, prompt.file);
  YappTransfer transfer(services_, context_.state, context_.histories, prompt.file, prompt.name);
  transfer.Run(YappState::kRecvWait);
  // Gone before the notice says the transfer is over, so no one takes it for a whole file.
  if (transfer.FileComplete()) {
    partial.Keep();
  } else {
    partial.Discard();
  }
  FileClosedNotice(services_, kReceiveTitle, "    File Closed", kBinaryReceiveSlot, nullptr);
  BackToReceiveCursor();
}

void BinaryTransfer::BackToReceiveCursor() {
  const screen::Position& at = context_.state.ReceiveCursor;
  services_.console.MoveCursor(at.x, at.y);
}

}  // namespace toblix::transfer
