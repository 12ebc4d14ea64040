// One YAPP binary transfer as a state machine over the serial link, the file and the console
// (for its clock, keyboard and screen), all passed in: no global flags. RunYappTransfer puts
// the TNC into transparent mode, runs the states from the first one given until the transfer
// is done, and puts the TNC back into converse mode (unless its line went away), showing and
// storing what it said.
// Waits never spin: a byte wait sleeps until a byte or a key comes or its limit passes, and
// counts only the time it slept, so bytes that are already there cost no time at all.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/file_system.hpp"
#include "session/history.hpp"
#include "session/session_state.hpp"
#include "transfer/transfer_services.hpp"
#include "transfer/yapp_packet.hpp"
#include "transfer/yapp_screen.hpp"

namespace toblix::transfer {

// The byte-wait limits, in ticks of 10 ms: while a transfer is being started, and in every
// other state.
inline constexpr Millis kTickMs = 10;
inline constexpr int kStartTicks = 2000;
inline constexpr int kRunningTicks = 12000;
inline constexpr int kSendRetryLimit = 6;
inline constexpr int kReceiveRetryLimit = 3;
// How often the screen is brought up to date, and the keyboard looked at, while bytes stream.
inline constexpr Millis kStreamRefreshMs = 50;
inline constexpr Millis kCancelReceivedPause = 3000;

class YappTransfer {
 public:
  // For a send, file is open for reading and name is the path it was opened with; for a
  // receive, file is open for writing and is closed by the transfer once complete.
  YappTransfer(TransferServices& services, session::SessionState& state,
               session::Histories& histories, std::unique_ptr<config::File>& file,
               std::string_view name);

  void Run(YappState first);

  // Whether the received file was closed whole on its end-of-file packet.
  bool FileComplete() const { return fileComplete_; }
  std::uint32_t TransferredCount() const { return transferred_; }
  // A read fault showed the disk-full box, which says a running capture is discontinued.
  bool CaptureCloseRequest() const { return captureCloseRequest_; }

 private:
  enum class Wait : std::uint8_t { kByte, kTimeout, kAbort };

  // Ends a transfer that is left by an exception as well as it can be ended.
  class AbandonedTransfer {
   public:
    explicit AbandonedTransfer(YappTransfer& transfer);
    AbandonedTransfer(const AbandonedTransfer&) = delete;
    AbandonedTransfer& operator=(const AbandonedTransfer&) = delete;
    ~AbandonedTransfer();

   private:
    YappTransfer& transfer_;
    int exceptions_;
  };

  // The link and the keyboard.
  Wait ReadByte(std::uint8_t& b);
  void ReadPacket();
  void ReadPacketFrom(std::uint8_t first);
  void AwaitPacket();
  void ReadPacketPassingLateReady();
  bool KeyCheck();
  bool UserAbortCheck();
  void StreamRefresh();
  // Ends the transfer (LinkFailed, caught by Run) when a byte cannot go.
  void Send(std::string_view packet);

  // The states.
  void Step();
  void SendInit();
  void SendInitRetry();
  void AfterSendInit();
  bool ShowOwnHeader();
  void SendHdr();
  void SendData();
  bool PollDuringSend();
  void SendEof();
  void SendEot();
  void RecvWait();
  void RecvWaitRetry();
  void AfterRecvWait();
  void RcvHdr();
  void RcvData();
  void ReceiveData();
  void ReceiveEof();
  void Cancel();
  void WaitAbtAck();
  void CanRecd();
  void CancelWith(TransferStatus status);
  void OtherAnswer();
  void FailWrite(int code);
  void FailRead(int code);

  // Around the states.
  void EnterTransparentMode();
  // The receive window, its cursor at the ReceiveCursor.
  void ToReceiveCursor();
  void LeaveTransparentMode();
  void ShowAndStoreArrived();

  TransferServices& s_;
  session::SessionState& session_;
  session::Histories& histories_;
  std::unique_ptr<config::File>& file_;
  std::string name_;
  std::string header_;  // the header sent, kept to be shown with every data packet
  YappScreen screen_;
  PacketReader reader_;
  YappState state_ = YappState::kTransferDone;
  PacketType type_ = PacketType::kNone;
  bool userAbort_ = false;
  std::uint8_t lastKey_ = 0;
  int sendRetries_ = 0;
  int receiveRetries_ = 0;
  std::uint32_t transferred_ = 0;
  bool fileComplete_ = false;
  bool transparent_ = false;
  bool captureCloseRequest_ = false;  // the TNC was told to go transparent
  Millis lastRefresh_ = 0;
};

}  // namespace toblix::transfer
