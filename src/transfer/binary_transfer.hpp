// YAPP binary send (F7) and receive (F8) for one session: each asks for its file, runs one
// transfer through the TNC to its end and closes the file. A received file is kept only when
// it arrived whole; on every other way out, an unwinding session included, it is deleted.
#pragma once

#include "base/file_system.hpp"
#include "session/session_feature.hpp"
#include "transfer/transfer_services.hpp"

namespace toblix::transfer {

// F7's and F8's labels on the key bar, usable in packet mode, and their slots, which read "Off"
// while a file goes out or comes in.
inline constexpr session::KeyLabel kBinaryTransferKeys[] = {
    {session::KeyBar::kSession, 7, "-Bin Snd", session::KeyUse::kPacket},
    {session::KeyBar::kSession, 8, "-Bin Rec", session::KeyUse::kPacket}};
inline constexpr session::StateSlot kBinarySendSlot{7, 5};
inline constexpr session::StateSlot kBinaryReceiveSlot{8, 5};

class BinaryTransfer : public session::SessionFeature {
 public:
  BinaryTransfer(session::SessionContext& context, config::FileSystem& files);

  void BinarySend();
  void BinaryReceive();

 private:
  void BackToReceiveCursor();

  session::SessionContext& context_;
  TransferServices services_;
  session::FeaturePlug plug_;
};

}  // namespace toblix::transfer
