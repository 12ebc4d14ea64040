// ASCII send (F3) and capture (F4) for one session. Each key opens its file through the
// file-name prompt and closes it on the next press. The session loop feeds them: the send
// file goes to the TNC a block a pass, as if typed (each line end as one CR), F3 stopping it
// between blocks, and every received byte goes unchanged into the capture file. The capture is
// buffered; every byte reaches the file when it is closed, which the destructor also does at
// the end of the session, however the session ends. Bytes a failed write left are kept and
// written later: the capture loses nothing while it stays open.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "base/file_system.hpp"
#include "session/session_feature.hpp"
#include "session/typed_text.hpp"
#include "transfer/disk_fault_box.hpp"
#include "transfer/transfer_services.hpp"

namespace toblix::transfer {

// How many captured bytes are gathered before they are written.
inline constexpr std::size_t kCaptureBufferSize = 4096;
// How much of the send file is read at a time.
inline constexpr std::size_t kSendReadSize = 512;

// F3's and F4's labels on the key bar, and their slots, which read "Off" while the send or the
// capture runs.
inline constexpr session::KeyLabel kAsciiTransferKeys[] = {
    {session::KeyBar::kSession, 3, "-Ascii Snd"}, {session::KeyBar::kSession, 4, "-Ascii Rec"}};
inline constexpr session::StateSlot kAsciiSendSlot{3, 7};
inline constexpr session::StateSlot kAsciiReceiveSlot{4, 7};

class AsciiTransfer : public session::SessionFeature, public CaptureControl {
 public:
  AsciiTransfer(session::SessionContext& context, config::FileSystem& files);
  ~AsciiTransfer() override;

  void AsciiSend();
  void AsciiCapture();
  bool PumpAsciiSend();
  void CaptureByte(std::uint8_t b);
  void CloseRunningCapture() override;

  bool Sending() const { return sending_; }
  bool Capturing() const { return capturing_; }

 private:
  void OpenSend();
  void CloseSend();
  void OpenCapture();
  void CloseCapture(bool faultShown = false);
  void SendChunk(std::span<const std::uint8_t> bytes);
  // Writes the gathered bytes; returns the result of the write (the fault box is the
  // caller's to show).
  int FlushCapture();

  session::SessionContext& context_;
  TransferServices services_;
  std::unique_ptr<config::File> sendFile_;
  bool sendAtEnd_ = false;
  session::TypedText sendText_;
  std::unique_ptr<config::File> captureFile_;
  std::vector<std::uint8_t> captureBuffer_;
  bool sending_ = false;
  bool capturing_ = false;
  session::FeaturePlug plug_;
  std::size_t nextFlush_ = kCaptureBufferSize;  // the gathered size that brings a write
};

}  // namespace toblix::transfer
