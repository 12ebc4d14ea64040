// The transfer screen of a YAPP send or receive: a box over the right of the session screen
// with the header, the bytes of the packet under way, the bytes transferred, the state and
// two status rows. Positions are 1-based inside the box (42 columns by 16 rows).
#pragma once

#include <cstdint>
#include <string_view>

#include "base/settings.hpp"
#include "screen/text_console.hpp"
#include "screen/window_stack.hpp"

namespace toblix::transfer {

enum class YappState : std::uint8_t {
  kSendInit,
  kSendInitRetry,
  kSendHdr,
  kSendData,
  kSendEof,
  kSendEot,
  kRecvWait,
  kRecvWaitRetry,
  kRcvHdr,
  kRcvData,
  kCancel,
  kWaitAbtAck,
  kCanRecd,
  kTransferDone,
};

std::string_view StateName(YappState state);

// The status texts, each with its own place and colour on the screen.
enum class TransferStatus : std::uint8_t {
  kClear,
  kReadyToReceive,
  kReceivingData,
  kAwaitingReceiveReady,
  kAwaitingSendData,
  kSendingData,
  kAwaitingAckEof,
  kAwaitingAckEot,
  kDiskFull,
  kWriteProtected,
  kNotReady,
  kCompleted,
  kAbortedByUser,
  kTimeout,
  kAbortReceived,
  kPortLost,
};

class YappScreen {
 public:
  YappScreen(screen::TextConsole& console, screen::WindowStack& windows,
             const config::Settings& settings)
      : console_(console), windows_(windows), settings_(settings) {}

  void Open(bool sending);
  void Close() { windows_.CloseBox(); }

  // The header with its NUL bytes shown as blanks, right-aligned from column 18 of row 5.
  void ShowHeader(std::string_view header);
  void ShowPacketBytes(std::size_t n) { ShowCount(7, n); }
  void ShowTransferred(std::uint32_t n) { ShowCount(8, n); }
  void ShowState(YappState state);
  void ShowStatus(TransferStatus status);
  // Text from the far end, on a row of its own; only its printable bytes show.
  void ShowTextPacket(std::string_view text);
  // A message of the sender's own, at the start of the status row.
  void ShowUnexpectedPacket();

 private:
  void ShowCount(int row, std::uint64_t n);
  void ClearFrom(int x, int y);
  void TextAt(int x, int y, std::string_view text);

  screen::TextConsole& console_;
  screen::WindowStack& windows_;
  const config::Settings& settings_;
};

}  // namespace toblix::transfer
