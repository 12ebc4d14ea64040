#include "transfer/yapp_engine.hpp"

#include <array>
#include <exception>

#include "base/pc_keys.hpp"
#include "config/dos_error.hpp"
#include "screen/direct_screen.hpp"
#include "screen/session_windows.hpp"
#include "transfer/disk_fault_box.hpp"

namespace toblix::transfer {

namespace {

namespace dos = config::dos;

namespace keys = screen::keys;

constexpr Millis kModeSwitchDelay = 50;
constexpr Millis kEndBeepPause = 1000;
constexpr Millis kGuardTime = 1000;
constexpr Millis kCtrlCGap = 10;
constexpr Millis kLinkFailureShowTime = 2000;

// The link can no longer carry the transfer: the device went away (or refused a byte at once,
// as one does in the moment it goes), or the TNC would not take a byte within the send limit.
// Nothing more can be said to the far end, so the transfer ends where it is.
struct LinkFailed {
  bool lost = true;
};

bool StartState(YappState state) {
  return state == YappState::kSendInit || state == YappState::kSendInitRetry ||
         state == YappState::kRecvWait || state == YappState::kRecvWaitRetry;
}

}  // namespace

YappTransfer::YappTransfer(TransferServices& services, session::SessionState& state,
                           session::Histories& histories, std::unique_ptr<config::File>& file,
                           std::string_view name)
    : s_(services),
      session_(state),
      histories_(histories),
      file_(file),
      name_(name),
      screen_(services.console, services.windows, services.settings) {}

void YappTransfer::Run(YappState first) {
  screen::TextConsole& console = s_.console;
  screen::HideCursor(console);
  lastKey_ = 0;
  transferred_ = 0;
  state_ = first;
  const AbandonedTransfer guard(*this);
  EnterTransparentMode();
  screen_.Open(first == YappState::kSendInit);
  lastRefresh_ = console.GetClock().Now();
  bool lineGone = false;
  try {
    while (state_ != YappState::kTransferDone) {
      screen_.ShowState(state_);
      Step();
    }
  } catch (const LinkFailed& failure) {
    lineGone = failure.lost;
    state_ = YappState::kTransferDone;
    screen_.ShowStatus(failure.lost ? TransferStatus::kPortLost : TransferStatus::kTimeout);
    // No answer is awaited that would keep the box up, so it stays a while for the reason.
    console.DelayMs(kLinkFailureShowTime);
  }
  screen_.Close();
  console.WriteText(keys::kBel);
  console.DelayMs(kEndBeepPause);
  ToReceiveCursor();
  console.NewLine();
  // A line that is gone takes no commands: what the TNC said before is shown all the same.
  if (lineGone) {
    ShowAndStoreArrived();
    session_.ReceiveCursor = {console.CursorX(), console.CursorY()};
  } else {
    LeaveTransparentMode();
  }
}

void YappTransfer::Send(std::string_view packet) {
  TimeSource& clock = s_.console.GetClock();
  const Millis start = clock.Now();
  if (s_.port.SendAll(packet)) return;
  throw LinkFailed{s_.port.LineLost() || clock.Now() - start < tnc::kSendWaitLimit};
}

YappTransfer::AbandonedTransfer::AbandonedTransfer(YappTransfer& transfer)
    : transfer_(transfer), exceptions_(std::uncaught_exceptions()) {}

// Left by an exception (a signal that ends the program unwinds through here): the far station
// is told the transfer is off, so it does not wait for a packet that never comes, and the TNC
// is taken out of transparent mode, so the next session's commands are not sent on the air.
YappTransfer::AbandonedTransfer::~AbandonedTransfer() {
  if (std::uncaught_exceptions() <= exceptions_ || !transfer_.transparent_) return;
  if (transfer_.state_ != YappState::kTransferDone) transfer_.Send(yapp::kCN);
  transfer_.LeaveTransparentMode();
}

// ---- The link and the keyboard ----

// A byte that is already there is taken at once; only the time spent asleep counts against
// the state's limit, and a line that goes away ends the wait at once. Esc gives up the wait and
// asks for the transfer to be cancelled; any other key is dropped.
YappTransfer::Wait YappTransfer::ReadByte(std::uint8_t& b) {
  screen::TextConsole& console = s_.console;
  TimeSource& clock = console.GetClock();
  const Millis limit = (StartState(state_) ? kStartTicks : kRunningTicks) * kTickMs;
  Millis waited = 0;
  for (;;) {
    if (s_.port.TakeByte(b)) return Wait::kByte;
    if (console.KeyWaiting()) {
      if (console.ReadWholeKey() != keys::kEsc) continue;
      lastKey_ = ' ';
      state_ = YappState::kCancel;
      screen_.ShowStatus(TransferStatus::kAbortedByUser);
      userAbort_ = true;
      type_ = PacketType::kNone;
      return Wait::kAbort;
    }
    if (s_.port.LineLost()) throw LinkFailed{};
    if (waited >= limit) {
      type_ = PacketType::kTimeout;
      return Wait::kTimeout;
    }
    const Millis before = clock.Now();
    console.WaitForEvent(limit - waited);
    waited += clock.Now() - before;
    lastRefresh_ = clock.Now();
  }
}

void YappTransfer::ReadPacket() {
  type_ = PacketType::kNone;
  std::uint8_t b = 0;
  if (ReadByte(b) != Wait::kByte) return;
  ReadPacketFrom(b);
}

// A byte wait that fails inside a packet ends it, as a time-out or a user's abort.
void YappTransfer::ReadPacketFrom(std::uint8_t first) {
  reader_.Reset();
  std::uint8_t b = first;
  while (!reader_.Feed(b)) {
    if (ReadByte(b) != Wait::kByte) return;
  }
  type_ = reader_.Result().type;
}

// A receiver that answers every SI, the ones sent again while its first answer was on a slow
// link included, sends one RR more for each: those come after the one that started the
// header and are passed over.
void YappTransfer::ReadPacketPassingLateReady() {
  do {
    ReadPacket();
  } while (type_ == PacketType::kRR && !userAbort_);
}

// Bytes that start no packet (left over from the connection, or noise) are passed over until
// a packet comes or the wait fails.
void YappTransfer::AwaitPacket() {
  do {
    ReadPacket();
  } while (type_ == PacketType::kNone && !userAbort_);
}

bool YappTransfer::KeyCheck() {
  if (s_.console.KeyWaiting()) lastKey_ = s_.console.ReadWholeKey();
  if (lastKey_ != keys::kEsc) return false;
  CancelWith(TransferStatus::kAbortedByUser);
  return true;
}

bool YappTransfer::UserAbortCheck() {
  if (!userAbort_) return false;
  userAbort_ = false;
  state_ = YappState::kCancel;
  return true;
}

// While bytes stream the engine never sleeps, so the screen and the keyboard are looked at
// on a steady beat instead.
void YappTransfer::StreamRefresh() {
  const Millis now = s_.console.GetClock().Now();
  if (now - lastRefresh_ < kStreamRefreshMs) return;
  lastRefresh_ = now;
  s_.console.Refresh();
}

// ---- The states ----

void YappTransfer::Step() {
  switch (state_) {
    case YappState::kSendInit:
      return SendInit();
    case YappState::kSendInitRetry:
      return SendInitRetry();
    case YappState::kSendHdr:
      return SendHdr();
    case YappState::kSendData:
      return SendData();
    case YappState::kSendEof:
      return SendEof();
    case YappState::kSendEot:
      return SendEot();
    case YappState::kRecvWait:
      return RecvWait();
    case YappState::kRecvWaitRetry:
      return RecvWaitRetry();
    case YappState::kRcvHdr:
      return RcvHdr();
    case YappState::kRcvData:
      return RcvData();
    case YappState::kCancel:
      return Cancel();
    case YappState::kWaitAbtAck:
      return WaitAbtAck();
    case YappState::kCanRecd:
      return CanRecd();
    case YappState::kTransferDone:
      return;
  }
}

void YappTransfer::SendInit() {
  sendRetries_ = 0;
  screen_.ShowPacketBytes(0);
  screen_.ShowTransferred(0);
  Send(yapp::kSI);
  screen_.ShowStatus(TransferStatus::kAwaitingReceiveReady);
  AwaitPacket();
  if (UserAbortCheck() || KeyCheck()) return;
  AfterSendInit();
}

void YappTransfer::SendInitRetry() {
  if (++sendRetries_ > kSendRetryLimit) return CancelWith(TransferStatus::kTimeout);
  if (UserAbortCheck() || KeyCheck()) return;
  Send(yapp::kSI);
  ReadPacket();
  if (UserAbortCheck()) return;
  AfterSendInit();
}

void YappTransfer::AfterSendInit() {
  switch (type_) {
    case PacketType::kRR:
      state_ = YappState::kSendHdr;
      screen_.ShowStatus(TransferStatus::kAwaitingSendData);
      break;
    case PacketType::kRF:
      state_ = YappState::kSendData;
      break;
    case PacketType::kEnq2:
      state_ = YappState::kSendInit;
      break;
    case PacketType::kNR:
      state_ = YappState::kTransferDone;
      break;
    case PacketType::kTimeout:
      state_ = YappState::kSendInitRetry;
      screen_.ShowStatus(TransferStatus::kAwaitingReceiveReady);
      break;
    default:
      OtherAnswer();
      break;
  }
}

// The header of the file being sent, worked out once: a receiver that answers SI with RF
// skips the header packet, and the screen shows the header all the same.
bool YappTransfer::ShowOwnHeader() {
  if (header_.empty()) {
    std::int64_t size = 0;
    if (const int code = file_->Size(size)) {
      FailRead(code);
      return false;
    }
    header_ = BuildHeader(name_, size);
  }
  screen_.ShowHeader(header_);
  return true;
}

void YappTransfer::SendHdr() {
  if (UserAbortCheck() || !ShowOwnHeader()) return;
  std::string packet{static_cast<char>(yapp::kSoh), static_cast<char>(header_.size())};
  packet += header_;
  Send(packet);
  if (KeyCheck()) return;
  ReadPacketPassingLateReady();
  if (UserAbortCheck()) return;
  switch (type_) {
    case PacketType::kRF:
      state_ = YappState::kSendData;
      screen_.ShowStatus(TransferStatus::kAwaitingSendData);
      break;
    case PacketType::kNR:
      state_ = YappState::kTransferDone;
      break;
    default:
      OtherAnswer();
      break;
  }
}

// One data packet of up to 256 bytes, sent without waiting for an answer; the TNC's flow
// control paces the stream. A read that fails cancels, so the far end never takes a cut file
// for a whole one.
void YappTransfer::SendData() {
  StreamRefresh();
  if (!ShowOwnHeader() || !PollDuringSend() || KeyCheck()) return;
  screen_.ShowStatus(TransferStatus::kSendingData);
  std::array<std::uint8_t, 2 + yapp::kMaxData> packet{};
  std::size_t count = 0;
  while (count < yapp::kMaxData) {
    std::size_t got = 0;
    const int code = file_->Read(std::span(packet).subspan(2 + count), got);
    if (code != 0) return FailRead(code);
    if (got == 0) break;
    count += got;
  }
  screen_.ShowPacketBytes(count);
  if (count > 0) {
    packet[0] = yapp::kStx;
    packet[1] = static_cast<std::uint8_t>(count);  // 256 goes as 0
    Send(std::string_view(reinterpret_cast<const char*>(packet.data()), 2 + count));
  }
  state_ = count < yapp::kMaxData ? YappState::kSendEof : YappState::kSendData;
  transferred_ += static_cast<std::uint32_t>(count);
  screen_.ShowTransferred(transferred_);
  screen_.ShowPacketBytes(0);
}

// Between data packets the far end may cancel or send text; anything else it sends there is
// a fault. False when the state has changed.
bool YappTransfer::PollDuringSend() {
  std::uint8_t b = 0;
  if (s_.port.TakeByte(b)) {
    ReadPacketFrom(b);
    if (UserAbortCheck()) return false;
    if (type_ == PacketType::kCN) {
      state_ = YappState::kCanRecd;
      return false;
    }
    if (type_ == PacketType::kTX) {
      screen_.ShowTextPacket(reader_.Result().Body());
      return true;
    }
    screen_.ShowUnexpectedPacket();
    state_ = YappState::kCancel;
    return false;
  }
  if (s_.console.KeyWaiting()) lastKey_ = s_.console.ReadWholeKey();
  return true;
}

void YappTransfer::SendEof() {
  screen_.ShowStatus(TransferStatus::kAwaitingAckEof);
  Send(yapp::kEF);
  if (KeyCheck()) return;
  ReadPacket();
  if (UserAbortCheck()) return;
  switch (type_) {
    case PacketType::kAF:
      state_ = YappState::kSendEot;
      break;
    default:
      OtherAnswer();
      break;
  }
}

// The file is across and acknowledged: whatever comes now, even Esc, ends the transfer.
void YappTransfer::SendEot() {
  screen_.ShowStatus(TransferStatus::kAwaitingAckEot);
  Send(yapp::kET);
  ReadPacket();
  userAbort_ = false;
  if (type_ == PacketType::kTX) {
    screen_.ShowTextPacket(reader_.Result().Body());
    state_ = YappState::kSendEot;
    return;
  }
  state_ = YappState::kTransferDone;
}

void YappTransfer::RecvWait() {
  receiveRetries_ = 0;
  screen_.ShowPacketBytes(0);
  screen_.ShowTransferred(0);
  AwaitPacket();
  if (UserAbortCheck() || KeyCheck()) return;
  AfterRecvWait();
}

void YappTransfer::RecvWaitRetry() {
  if (++receiveRetries_ > kReceiveRetryLimit) return CancelWith(TransferStatus::kTimeout);
  AwaitPacket();
  if (UserAbortCheck() || KeyCheck()) return;
  AfterRecvWait();
}

void YappTransfer::AfterRecvWait() {
  switch (type_) {
    case PacketType::kSI:
      screen_.ShowStatus(TransferStatus::kClear);
      Send(yapp::kRR);
      state_ = YappState::kRcvHdr;
      break;
    case PacketType::kTimeout:
      state_ = YappState::kRecvWaitRetry;
      break;
    default:
      OtherAnswer();
      break;
  }
}

void YappTransfer::RcvHdr() {
  AwaitPacket();
  if (UserAbortCheck() || KeyCheck()) return;
  switch (type_) {
    case PacketType::kHD: {
      // One file per transfer: the file given is already complete and closed.
      if (fileComplete_) return CancelWith(TransferStatus::kClear);
      screen_.ShowStatus(TransferStatus::kReadyToReceive);
      // The name in the header is shown, never used as a path.
      const HeaderFields fields = ParseHeader(reader_.Result().Body().substr(0, 80));
      screen_.ShowHeader(HeaderText(fields.name, fields.size));
      Send(yapp::kRF);
      state_ = YappState::kRcvData;
      break;
    }
    case PacketType::kSI:
      // The first answer is on its way: on a slow link it arrives late rather than being
      // lost, and a second one would reach the sender after its header.
      break;
    case PacketType::kET:
      Send(yapp::kAT);
      state_ = YappState::kTransferDone;
      break;
    default:
      OtherAnswer();
      break;
  }
}

// The last packet's length stays on the screen until the next one comes, so the field
// counts along with the total rather than showing 0 whenever the screen is drawn.
void YappTransfer::RcvData() {
  ReadPacket();
  if (UserAbortCheck()) return;
  switch (type_) {
    case PacketType::kDT:
      return ReceiveData();
    case PacketType::kEF:
      return ReceiveEof();
    default:
      OtherAnswer();
      break;
  }
}

void YappTransfer::ReceiveData() {
  const Packet& packet = reader_.Result();
  screen_.ShowStatus(TransferStatus::kReceivingData);
  screen_.ShowPacketBytes(packet.length);
  if (KeyCheck()) return;
  if (const int code = file_->Write(std::span(packet.body.data(), packet.length))) {
    return FailWrite(code);
  }
  transferred_ += static_cast<std::uint32_t>(packet.length);
  screen_.ShowTransferred(transferred_);
  StreamRefresh();
}

// The file counts as complete only once every byte of it is on the disk.
void YappTransfer::ReceiveEof() {
  const int code = file_->Close();
  file_.reset();
  if (code != 0) return FailWrite(code);
  fileComplete_ = true;
  screen_.ShowStatus(TransferStatus::kCompleted);
  Send(yapp::kAF);
  state_ = YappState::kRcvHdr;
}

// Every failed write loses data, so the transfer is cancelled and the file will not be kept.
void YappTransfer::FailWrite(int code) {
  fileComplete_ = false;
  switch (code) {
    case dos::kWriteProtected:
      return CancelWith(TransferStatus::kWriteProtected);
    case dos::kDriveNotReady:
      return CancelWith(TransferStatus::kNotReady);
    default:
      return CancelWith(TransferStatus::kDiskFull);
  }
}

void YappTransfer::FailRead(int code) {
  captureCloseRequest_ = DiskFaultBox(s_.console, s_.windows, s_.settings, code);
  CancelWith(TransferStatus::kClear);
}

void YappTransfer::Cancel() {
  Send(yapp::kCN);
  state_ = YappState::kWaitAbtAck;
}

void YappTransfer::WaitAbtAck() {
  ReadPacket();
  userAbort_ = false;
  switch (type_) {
    case PacketType::kCA:
    case PacketType::kTimeout:
    case PacketType::kNone:
      state_ = YappState::kTransferDone;
      break;
    case PacketType::kCN:
      Send(yapp::kCA);
      state_ = YappState::kWaitAbtAck;
      break;
    default:
      state_ = YappState::kWaitAbtAck;
      break;
  }
}

void YappTransfer::CanRecd() {
  Send(yapp::kCA);
  s_.console.DelayMs(kCancelReceivedPause);
  state_ = YappState::kTransferDone;
}

void YappTransfer::CancelWith(TransferStatus status) {
  screen_.ShowStatus(status);
  state_ = YappState::kCancel;
}

// What every waiting state does with an answer that has no row of its own: a cancel is
// acknowledged, text is shown and the state runs again, a time-out or anything else cancels.
void YappTransfer::OtherAnswer() {
  switch (type_) {
    case PacketType::kCN:
      state_ = YappState::kCanRecd;
      break;
    case PacketType::kTX:
      screen_.ShowTextPacket(reader_.Result().Body());
      break;
    default:
      CancelWith(type_ == PacketType::kTimeout ? TransferStatus::kTimeout
                                               : TransferStatus::kAbortReceived);
      break;
  }
}

// ---- Around the states ----

// A byte that cannot go out (the port did not open) leaves its time-out where the cursor is,
// so the commands are sent from the receive window's own place: what it shows stays above.
void YappTransfer::EnterTransparentMode() {
  screen::TextConsole& console = s_.console;
  ToReceiveCursor();
  s_.port.SendByte(keys::kCtrlC);
  console.DelayMs(kModeSwitchDelay);
  s_.port.SendString("t\r");
  transparent_ = true;
  session_.ReceiveCursor = {console.CursorX(), console.CursorY()};
  console.DelayMs(kModeSwitchDelay);
}

void YappTransfer::ToReceiveCursor() {
  screen::SelectReceiveWindow(s_.console, s_.settings);
  s_.console.MoveCursor(session_.ReceiveCursor.x, session_.ReceiveCursor.y);
}

// Three Ctrl-C, with the TNC's guard time of silence before them, bring it back to command
// mode; "conv" then takes it to converse mode, where the session goes on. The guard times are
// kept on the way out after a signal too, or the TNC would take the Ctrl-C for data.
void YappTransfer::LeaveTransparentMode() {
  screen::TextConsole& console = s_.console;
  ShowAndStoreArrived();
  console.GuardDelayMs(kGuardTime);
  for (int i = 0; i < 3; ++i) {
    console.WriteText(static_cast<char>(keys::kCtrlC));
    s_.port.SendByte(keys::kCtrlC);
    console.GuardDelayMs(kCtrlCGap);
  }
  console.GuardDelayMs(kGuardTime);
  console.NewLine();
  ShowAndStoreArrived();
  console.NewLine();
  console.WriteText("conv");
  console.NewLine();
  s_.port.SendString("conv\r");
  session_.ReceiveCursor = {console.CursorX(), console.CursorY()};
}

// What the TNC said meanwhile goes to the receive window and its history as received text
// does: line feeds dropped, lines stored at CR or at 80 characters.
void YappTransfer::ShowAndStoreArrived() {
  screen::TextConsole& console = s_.console;
  LenString<80>& line = session_.RxLine;
  std::uint8_t b = 0;
  while (s_.port.TakeByte(b)) {
    if (b == keys::kLf) continue;
    console.WriteText(static_cast<char>(b));
    if (b == keys::kCr) {
      console.NewLine();
      histories_.StoreReceiveLine(line);
      line.Clear();
      continue;
    }
    line.Append(static_cast<char>(b));
    if (line.size() >= 80) {
      histories_.StoreReceiveLine(line);
      line.Clear();
    }
  }
}

}  // namespace toblix::transfer
