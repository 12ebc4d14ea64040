/*
 * Draws the transfer box and fills in its fields. Two tables, indexed by the numeric value of the
 * state or status, give the text and its place, and ShowState and ShowStatus look them up. Open
 * comes first: it writes the labels and leaves the indicator colour set, which the later calls
 * write in. The value fields are cleared from their column to the end of the row before each
 * write, so a shorter text leaves nothing of a longer one and the labels to the left stay.
 */
#include "transfer/yapp_screen.hpp"

#include <string>

#include "screen/direct_screen.hpp"

namespace toblix::transfer {

namespace {

using config::Background;
using config::Foreground;

constexpr int kValueColumn = 18;
constexpr int kStatusColumn = 3;
constexpr int kStatusRow = 12;
constexpr int kProgressRow = 13;
constexpr int kTextPacketRow = 14;
// From column 18 these 24 cells end at column 41, inside the box's 42.
constexpr int kHeaderWidth = 24;
constexpr int kCountWidth = 23;

struct StateEntry {
  std::string_view name;
  std::string_view note;
  int noteRow;  // 0: no note
};

// The entries must stay in the order of YappState, because its value is the index: kRcvHdr is 8
// and finds the ninth entry. A state added to the enum needs its entry at the same place here.
constexpr StateEntry kStates[] = {
    {"SendInit", "Initilise Sent", kStatusRow},
    {"SendInitRetry", "Initilise Re-Sent", kStatusRow},
    {"SendHdr", "Header Sent", kStatusRow},
    {"SendData", "", 0},
    {"SendEof", "End of File Sent", kStatusRow},
    {"SendEot", "End of Transmision Sent", kStatusRow},
    {"RecvWait", "Ready to Receive - Awaiting Send Ready", kProgressRow},
    {"RecvWaitRetry", "Ready to Receive - Awaiting Send Ready", kProgressRow},
    {"RcvHdr", "Awaiting Header", kProgressRow},
    {"RcvData", "", 0},
    {"Cancel", "", 0},
    {"WaitAbtAck", "Abort Request Sent - Awaiting Ack", kProgressRow},
    {"CanRecd", "", 0},
    {"TransferDone", "", 0},
};

// How each status text is put on the screen.
enum class Placing : std::uint8_t {
  kClear,     // the status row cleared
  kProgress,  // status row cleared, the text on the row below
  kFault,     // status row cleared, the text there in the transmit colour
  kDone,      // the text on the status row
  kAbort,     // status row cleared, the text there, the row below cleared
};

struct StatusEntry {
  std::string_view text;
  Placing placing;
};

// Indexed by TransferStatus in the same way, so the two orders must match: kCompleted is 11, the
// twelfth entry.
constexpr StatusEntry kStatuses[] = {
    {"", Placing::kClear},
    {"Ready To Receive Data", Placing::kProgress},
    {"Receiving Data - Stand By", Placing::kProgress},
    {"Awaiting Receive Ready", Placing::kProgress},
    {"Awaiting Send Data", Placing::kProgress},
    {"Sending Data - Stand By", Placing::kProgress},
    {"Awaiting Ack - End of File", Placing::kProgress},
    {"Awaiting Ack _ End of Transmision", Placing::kProgress},
    {"Disk FULL, Transfer ABORTED", Placing::kFault},
    {"Disk WRITE Protected", Placing::kFault},
    {"Drive Not READY", Placing::kFault},
    {"Transfer Completed OK.", Placing::kDone},
    {"Aborted by User", Placing::kClear},
    {"Transfer Aborted by <<TIMEOUT>>", Placing::kAbort},
    {"Abort Received from Other Station", Placing::kAbort},
    {"TNC Port Lost, Transfer ABORTED", Placing::kAbort},
};

}  // namespace

std::string_view StateName(YappState state) {
  return kStates[static_cast<std::size_t>(state)].name;
}

void YappScreen::Open(bool sending) {
  const std::uint8_t background = static_cast<std::uint8_t>(Background(settings_.BackgroundColour));
  // The corners include the frame: columns 34 to 77 are 44, less 2 for the frame gives the 42
  // inside.
  windows_.OpenBox(34, 3, 77, 20, sending ? " Binary Send " : " Binary Receive ",
                   screen::MakeAttribute(Foreground(settings_.TransmitTextColour), background),
                   screen::MakeAttribute(Foreground(settings_.MenText), background),
                   screen::kFrameSingle);
  console_.SetTextBackground(background);
  console_.ClearWindow();
  console_.NewLine();
  console_.SetTextColour(Foreground(settings_.MenText));
  console_.WriteText("           Binary File Transfer");
  console_.SetTextColour(Foreground(settings_.IndicatorTextColour));
  TextAt(1, 5, "  HEADER:-     ");
  TextAt(1, 7, "  Bytes:-      ");
  TextAt(1, 8, "  Transfered:- ");
  TextAt(1, 10, "  STATE:- ");
  console_.SetTextColour(Foreground(settings_.PromptHighLightColour));
  TextAt(1, 15, "            -=< ESC to QUIT >=-");
  // This colour stays current after Open; ShowHeader, for one, picks it up through TextAttribute.
  console_.SetTextColour(Foreground(settings_.IndicatorTextColour));
}

void YappScreen::ShowHeader(std::string_view header) {
  // A header that is too long loses its start, not its end, so the size stays in view: of 30
  // characters the first 6 go.
  std::string shown(header.substr(header.size() > kHeaderWidth ? header.size() - kHeaderWidth : 0));
  for (char& c : shown) {
    if (c == '\0') c = ' ';
  }
  // The cut above keeps the text at 24 characters or fewer, so this unsigned subtraction can't
  // wrap; a header of 10 gets 14 blanks in front.
  shown.insert(0, static_cast<std::size_t>(kHeaderWidth) - shown.size(), ' ');
  ClearFrom(kValueColumn, 5);
  screen::PutWindowString(console_, kValueColumn, 5, shown, console_.TextAttribute());
}

void YappScreen::ShowCount(int row, std::uint64_t n) {
  ClearFrom(kValueColumn, row);
  console_.WriteNumber(static_cast<long>(n), kCountWidth);
}

void YappScreen::ShowState(YappState state) {
  const StateEntry& entry = kStates[static_cast<std::size_t>(state)];
  ClearFrom(kValueColumn, 10);
  console_.WriteText(entry.name);
  // A state without a note leaves both status rows alone, so what ShowStatus or an earlier state
  // put there stays. A note clears only its own row.
  if (entry.noteRow != 0) {
    ClearFrom(kStatusColumn, entry.noteRow);
    console_.WriteText(entry.note);
  }
}

void YappScreen::ShowStatus(TransferStatus status) {
  const StatusEntry& entry = kStatuses[static_cast<std::size_t>(status)];
  switch (entry.placing) {
    case Placing::kClear:
      // The text isn't always empty here: the user's abort takes this case too and shows its
      // words. The row below is left as it was.
      ClearFrom(kStatusColumn, kStatusRow);
      console_.WriteText(entry.text);
      break;
    case Placing::kProgress:
      ClearFrom(kStatusColumn, kStatusRow);
      // This clear comes second because it leaves the cursor on the progress row, where the text
      // is to go.
      ClearFrom(kStatusColumn, kProgressRow);
      console_.WriteText(entry.text);
      break;
    case Placing::kFault:
      ClearFrom(kStatusColumn, kStatusRow);
      console_.SetTextColour(Foreground(settings_.TransmitTextColour));
      console_.WriteText(entry.text);
      // Back to the indicator colour, or everything written after a fault would appear in the
      // transmit colour.
      console_.SetTextColour(Foreground(settings_.IndicatorTextColour));
      break;
    case Placing::kDone:
      ClearFrom(kStatusColumn, kStatusRow);
      console_.WriteText(entry.text);
      break;
    case Placing::kAbort:
      ClearFrom(kStatusColumn, kStatusRow);
      console_.WriteText(entry.text);
      // The row below is cleared only after the text is written; done earlier, it would move the
      // cursor and the text would land on that row.
      ClearFrom(kStatusColumn, kProgressRow);
      break;
  }
}

void YappScreen::ShowTextPacket(std::string_view text) {
  std::string shown;
  for (char c : text) {
    // The unsigned value matters where char is signed: a byte such as 0x82 would compare as
    // negative and be dropped with the control characters.
    const auto b = static_cast<std::uint8_t>(c);
    if (b >= 0x20) shown.push_back(c);
  }
  ClearFrom(kStatusColumn, kTextPacketRow);
  screen::PutWindowString(console_, kStatusColumn, kTextPacketRow, shown, console_.TextAttribute());
}

void YappScreen::ShowUnexpectedPacket() {
  TextAt(kStatusColumn, kStatusRow, "Unexpected packet type during Send!");
  console_.NewLine();
}

// Callers write straight after this without moving the cursor, so they rely on it being left at x,
// y.
void YappScreen::ClearFrom(int x, int y) {
  console_.MoveCursor(x, y);
  console_.ClearToEol();
}

void YappScreen::TextAt(int x, int y, std::string_view text) {
  console_.MoveCursor(x, y);
  console_.WriteText(text);
}

}  // namespace toblix::transfer
