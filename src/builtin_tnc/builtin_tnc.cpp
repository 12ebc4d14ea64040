// Command, converse and transparent mode of the built-in TNC. Command lines are matched
// without regard to case; every line the TNC sends ends with CR LF, and the prompt "cmd:"
// starts a line. Data for the far station goes to the link in packets of at most PACLEN
// bytes, and only while fewer than a window of frames are outstanding.
#include "builtin_tnc/builtin_tnc.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <utility>

namespace toblix::builtin_tnc {
namespace {

constexpr std::uint8_t kCtrlC = 0x03;
constexpr std::uint8_t kBackspace = 0x08;
constexpr std::uint8_t kCtrlT = 0x14;
constexpr std::uint8_t kCr = 0x0D;
constexpr std::uint8_t kLf = 0x0A;
constexpr std::uint8_t kDelete = 0x7F;
constexpr std::size_t kLineCapacity = 255;
constexpr std::size_t kMostHeard = 20;
constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kPrompt = "cmd:";

// Changes only a to z, so digits, signs and bytes above 0x7F pass through as they are.
std::string Upper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && text.front() == ' ')
    text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ')
    text.remove_suffix(1);
  return text;
}

// The first word comes back as an upper-case copy, the rest as a trimmed view into the caller's
// text, which must outlive it: " monitor  on " gives "MONITOR" and "on". Blank text gives two
// empty parts.
std::pair<std::string, std::string_view> SplitWord(std::string_view text) {
  text = Trim(text);
  const std::size_t blank = text.find(' ');
  if (blank == std::string_view::npos) return {Upper(text), {}};
  return {Upper(text.substr(0, blank)), Trim(text.substr(blank))};
}

// "CALL", or "CALL VIA D1,D2" (also "CALL V D1 D2"): nothing when a call is not well made.
struct Path {
  ax25::Callsign to;
  std::vector<ax25::Callsign> via;
};

std::optional<Path> ParsePath(std::string_view text) {
  auto [first, rest] = SplitWord(text);
  const std::optional<ax25::Callsign> to = ax25::ParseCallsign(first);
  if (!to) return std::nullopt;
  Path path{*to, {}};
  if (rest.empty()) return path;
  auto [via, calls] = SplitWord(rest);
  if ((via != "VIA" && via != "V") || calls.empty()) return std::nullopt;
  std::string list(calls);
  // Commas become blanks so that SplitWord can take the list apart; "D1, D2" and "D1,,D2" both
  // give two calls. The loop's views point into this local copy, not into the caller's text.
  std::replace(list.begin(), list.end(), ',', ' ');
  std::string_view left = list;
  while (!Trim(left).empty()) {
    auto [call, more] = SplitWord(left);
    const std::optional<ax25::Callsign> digi = ax25::ParseCallsign(call);
    // A path holds at most eight digipeaters; a ninth makes the whole path invalid rather than
    // being dropped.
    if (!digi || path.via.size() == 8) return std::nullopt;
    path.via.push_back(*digi);
    left = more;
  }
  return path;
}

std::string Joined(const ax25::Callsign& to, const std::vector<ax25::Callsign>& via) {
  std::string text = ax25::FormatCallsign(to);
  for (std::size_t i = 0; i < via.size(); ++i)
    text += (i == 0 ? " VIA " : ",") + ax25::FormatCallsign(via[i]);
  return text;
}

// Counts a calendar time as seconds since 1970 with no time zone applied. Local times go in and
// come out through FormatStamp the same way, so differences and offsets between them stay right.
std::int64_t SecondsOf(int y, int mo, int d, int h, int mi, int s) {
  using namespace std::chrono;
  const sys_days date = year(y) / static_cast<unsigned>(mo) / static_cast<unsigned>(d);
  return duration_cast<seconds>(date.time_since_epoch()).count() + h * 3600 + mi * 60 + s;
}

// Keeps the last two digits: 7 gives "07" and 123 gives "23". The number must not be negative.
std::string TwoDigits(std::int64_t n) {
  return {static_cast<char>('0' + n / 10 % 10), static_cast<char>('0' + n % 10)};
}

// "yy/mm/dd hh:mm:ss" of seconds since 1970.
std::string FormatStamp(std::int64_t since1970) {
  using namespace std::chrono;
  const sys_seconds moment{seconds(since1970)};
  // Rounds down to midnight, so the time of day left over is not negative even for a moment before
  // 1970.
  const sys_days date = floor<days>(moment);
  const year_month_day ymd(date);
  const hh_mm_ss time(moment - date);
  return TwoDigits(static_cast<int>(ymd.year()) % 100) + "/" +
         TwoDigits(static_cast<unsigned>(ymd.month())) + "/" +
         TwoDigits(static_cast<unsigned>(ymd.day())) + " " + TwoDigits(time.hours().count()) + ":" +
         TwoDigits(time.minutes().count()) + ":" + TwoDigits(time.seconds().count());
}

// Takes exactly yymmddhhmmss, with years 2000 to 2099: "240229123000" is 29 February 2024,
// 12:30:00, while "230229123000" is refused because that day does not exist. The length is checked
// first because the lambda below reads up to index 11.
std::optional<std::int64_t> ParseDaytime(std::string_view digits) {
  if (digits.size() != 12 ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  const auto two = [&](std::size_t at) { return (digits[at] - '0') * 10 + (digits[at + 1] - '0'); };
  using namespace std::chrono;
  const year_month_day date{year(2000 + two(0)), month(static_cast<unsigned>(two(2))),
                            day(static_cast<unsigned>(two(4)))};
  if (!date.ok() || two(6) > 23 || two(8) > 59 || two(10) > 59) return std::nullopt;
  return SecondsOf(2000 + two(0), two(2), two(4), two(6), two(8), two(10));
}

// Bytes from 0x80 up count as printable; control characters and DEL do not.
bool Printable(std::uint8_t b) {
  return b >= 0x20 && b != kDelete;
}

}  // namespace

BuiltinTnc::BuiltinTnc(ax25::PacketLink& link, tnc::Clock& clock, const ax25::Callsign& mine)
    : link_(link), clock_(clock), mine_(mine) {
  link_.SetListener(this);
  link_.SetMyCall(mine_);
  // The link always reports what it hears, for MHEARD; MONITOR only decides what is shown.
  link_.SetMonitor(true);
}

BuiltinTnc::~BuiltinTnc() {
  // The link is held by reference and must still exist here; this stops it from calling a listener
  // that is gone.
  link_.SetListener(nullptr);
}

void BuiltinTnc::Reset() {
  line_.clear();
  afterCtrlC_ = false;
  // Must come before the mode changes: held Ctrl-C count as data only while the mode is still
  // transparent, and would otherwise be lost.
  ReleaseHeldCtrlC();
  mode_ = TncMode::kCommand;
}

void BuiltinTnc::FromSession(std::span<const std::uint8_t> bytes) {
  // One time stands for the whole batch, so bytes that arrive together have no silence between
  // them.
  const tnc::Millis now = clock_.Now();
  for (const std::uint8_t b : bytes) {
    // The mode is looked up afresh for each byte, since a byte can change it: in "K", CR, "hello"
    // the first two are a command and the rest is converse text.
    switch (mode_) {
      case TncMode::kCommand:
        CommandByte(b);
        break;
      case TncMode::kConverse:
        ConverseByte(b);
        break;
      case TncMode::kTransparent:
        TransparentByte(b, now);
        break;
    }
  }
  Pump();
}

void BuiltinTnc::CommandByte(std::uint8_t b) {
  // The "x" a multimode host sends after Ctrl-C as it leaves a mode is not a command's start.
  const bool followsCtrlC = std::exchange(afterCtrlC_, false);
  if (followsCtrlC && (b == 'x' || b == 'X')) return;
  if (b == kCtrlC) {
    line_.clear();
    afterCtrlC_ = true;
  } else if (b == kCr) {
    // The line is ended before the command runs, so its answer starts on a line of its own.
    Say(kLineEnd);
    // The text is moved out of line_ first, because entering another mode clears line_ while the
    // command still holds views of its text.
    const std::string line = std::exchange(line_, {});
    RunLine(line);
  } else if (b == kBackspace || b == kDelete) {
    // Nothing is echoed when the line is empty, so the prompt itself cannot be rubbed out.
    if (!line_.empty()) {
      line_.pop_back();
      Say("\b \b");
    }
  } else if (Printable(b) && line_.size() < kLineCapacity) {
    line_ += static_cast<char>(b);
    Say(std::string_view(line_).substr(line_.size() - 1));
  }
}

void BuiltinTnc::ConverseByte(std::uint8_t b) {
  if (b == kCtrlC) {
    // What is typed so far is not sent: Ctrl-C abandons the line.
    EnterCommandMode();
    afterCtrlC_ = true;
    return;
  }
  if (b == kCtrlT || b == kLf) return;
  // Only text still in line_ can be rubbed out; what has been cut off as a full packet is already
  // on its way.
  if (b == kBackspace || b == kDelete) {
    if (!line_.empty()) line_.pop_back();
    return;
  }
  line_ += static_cast<char>(b);
  // The CR goes along as part of the line. A long line is cut at the packet length: with PACLEN
  // 128 the 128th byte sends it without waiting for a CR.
  if (b == kCr || line_.size() >= paclen_) {
    if (peer_) {
      pending_.insert(pending_.end(), line_.begin(), line_.end());
    } else {
      // Not connected: the line goes out unproto, as a beacon does.
      const std::vector<std::uint8_t> info(line_.begin(), line_.end());
      link_.SendUnproto(unproto_, unprotoVia_, info);
    }
    line_.clear();
  }
}

// Every byte is data. Three Ctrl-C end the mode only with the guard time of silence before
// the first and after the third; until that is known they are held, and go on as data the
// moment anything else shows they were data.
void BuiltinTnc::TransparentByte(std::uint8_t b, tnc::Millis now) {
  // Traced with a guard time of 500 ms: after silence, Ctrl-C at 1000, 1010 and 1020 are all held,
  // and a Poll at 1520 ends the mode. A fourth at 1030 sends all four on as data.
  const bool afterSilence = now - lastTransparentByte_ >= kGuardMs;
  lastTransparentByte_ = now;
  // Silence starts a new group, so Ctrl-C held from before it cannot belong to this exit and go on
  // as data.
  if (b == kCtrlC && afterSilence) ReleaseHeldCtrlC();
  if (b == kCtrlC && (afterSilence || (heldCtrlC_ > 0 && heldCtrlC_ < 3))) {
    ++heldCtrlC_;
    return;
  }
  // The held Ctrl-C came before this byte, so they must be put in pending_ before it to keep the
  // data in order.
  ReleaseHeldCtrlC();
  pending_.push_back(b);
}

void BuiltinTnc::ReleaseHeldCtrlC() {
  if (mode_ == TncMode::kTransparent) pending_.insert(pending_.end(), heldCtrlC_, kCtrlC);
  heldCtrlC_ = 0;
}

void BuiltinTnc::Poll() {
  const tnc::Millis now = clock_.Now();
  if (mode_ == TncMode::kTransparent && heldCtrlC_ > 0 && now - lastTransparentByte_ >= kGuardMs) {
    // Three held Ctrl-C are the exit and are swallowed; one or two followed by silence were data
    // after all.
    if (heldCtrlC_ == 3) {
      heldCtrlC_ = 0;
      EnterCommandMode();
    } else {
      ReleaseHeldCtrlC();
    }
  }
  // Data still waiting when transparent mode ends is not lost: outside that mode Pump sends a part
  // packet without a pause.
  Pump();
}

std::optional<tnc::Millis> BuiltinTnc::NextDeadline() const {
  if (mode_ != TncMode::kTransparent) return std::nullopt;
  if (heldCtrlC_ > 0) return lastTransparentByte_ + kGuardMs;
  // A full packet sets no deadline, because it waits for room in the link's window and not for
  // time to pass.
  if (!pending_.empty() && pending_.size() < paclen_) return lastTransparentByte_ + kPacketTimeMs;
  return std::nullopt;
}

bool BuiltinTnc::ClearToSend() const {
  // This is advice to the caller, not a limit: FromSession takes whatever it is given, so pending_
  // can grow past a packet if the answer is ignored.
  return pending_.size() < paclen_;
}

// Hands the link whole packets while its window has room; a part packet goes too when it
// is all there will be for now (a converse line, or transparent data after a pause).
void BuiltinTnc::Pump() {
  if (!peer_) {
    // Without a connection there is nobody to send to, so transparent data is dropped here instead
    // of reaching the next station connected.
    pending_.clear();
    return;
  }
  const bool paused =
      mode_ != TncMode::kTransparent || clock_.Now() - lastTransparentByte_ >= kPacketTimeMs;
  while (!pending_.empty() && link_.Outstanding() < window_) {
    // With 300 bytes waiting, PACLEN 128 and room in the window, two packets of 128 go at once;
    // the last 44 wait until the session pauses.
    if (pending_.size() < paclen_ && !paused) break;
    const std::size_t n = std::min(pending_.size(), paclen_);
    link_.Send(std::span<const std::uint8_t>(pending_.data(), n));
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(n));
  }
}

void BuiltinTnc::RunLine(std::string_view line) {
  auto [word, rest] = SplitWord(line);
  if (word.empty()) {
    Prompt();
    return;
  }
  // A command that returns true has given its own prompt, or needs none because the mode changes
  // or the link will report the outcome. One that returns false must not have prompted, as that is
  // done here.
  if (!Execute(word, rest)) {
    SayLine("?bad");
    Prompt();
  }
}

bool BuiltinTnc::Execute(std::string_view word, std::string_view rest) {
  using Handler = bool (BuiltinTnc::*)(std::string_view);
  struct Command {
    std::array<std::string_view, 3> names;
    Handler handler;
  };
  // Names match whole, not by their beginning, so "D", "DA" and "DAY" stay three commands. Empty
  // names only fill the array; RunLine has already dealt with an empty word.
  static constexpr std::array<Command, 10> kCommands = {{
      {{"MYCALL", "MY", "MYC"}, &BuiltinTnc::MyCallCommand},
      {{"CONNECT", "C", ""}, &BuiltinTnc::ConnectCommand},
      {{"DISCONNECT", "D", "DISC"}, &BuiltinTnc::DisconnectCommand},
      {{"MONITOR", "M", "MON"}, &BuiltinTnc::MonitorCommand},
      {{"MHEARD", "MH", ""}, &BuiltinTnc::MheardCommand},
      {{"UNPROTO", "U", ""}, &BuiltinTnc::UnprotoCommand},
      {{"DAYTIME", "DA", ""}, &BuiltinTnc::DaytimeCommand},
      {{"DAY", "", ""}, &BuiltinTnc::DayCommand},
      {{"HELP", "H", "?"}, &BuiltinTnc::HelpCommand},
      {{"X", "", ""}, nullptr},
  }};
  if (word == "CONVERSE" || word == "CONV" || word == "K") {
    if (!rest.empty()) return false;
    EnterConverseMode();
    return true;
  }
  if (word == "TRANS" || word == "T") {
    if (!rest.empty()) return false;
    mode_ = TncMode::kTransparent;
    heldCtrlC_ = 0;
    // Entering the mode counts as activity, so a Ctrl-C must come at least the guard time later to
    // begin an exit.
    lastTransparentByte_ = clock_.Now();
    return true;
  }
  for (const Command& command : kCommands) {
    if (std::find(command.names.begin(), command.names.end(), word) == command.names.end())
      continue;
    if (command.handler == nullptr) {
      // A stray "x" of a host leaving a mode: nothing to do.
      Prompt();
      return true;
    }
    return (this->*command.handler)(rest);
  }
  // A word not in the table is tried as a parameter with a number; if that fails too, the user
  // sees "?bad".
  return NumberCommand(word, rest);
}

bool BuiltinTnc::MyCallCommand(std::string_view rest) {
  if (rest.empty()) {
    SayLine("MYCALL " + ax25::FormatCallsign(mine_));
  } else {
    const std::optional<ax25::Callsign> call = ax25::ParseCallsign(rest);
    if (!call) return false;
    // Changed only once the new call has parsed, and passed to the link at once so that both use
    // the same one.
    mine_ = *call;
    link_.SetMyCall(mine_);
  }
  Prompt();
  return true;
}

bool BuiltinTnc::ConnectCommand(std::string_view rest) {
  const std::optional<Path> path = ParsePath(rest);
  if (!path) return false;
  if (peer_ || connecting_) {
    SayLine(peer_ ? "*** already connected to " + ax25::FormatCallsign(*peer_)
                  : std::string("*** connect in progress"));
    Prompt();
    return true;
  }
  // Set before the call, because the link may report the outcome from inside Connect; setting it
  // afterwards would leave it on for good.
  connecting_ = true;
  link_.Connect(path->to, path->via);
  return true;
}

bool BuiltinTnc::DisconnectCommand(std::string_view rest) {
  if (!rest.empty()) return false;
  // A connection still being set up can be given up too. The state is not cleared here but in
  // Disconnected, which also gives the prompt.
  if (!peer_ && !connecting_) {
    SayLine("*** not connected");
    Prompt();
    return true;
  }
  link_.Disconnect();
  return true;
}

bool BuiltinTnc::MonitorCommand(std::string_view rest) {
  const std::string setting = Upper(rest);
  if (setting.empty()) {
    SayLine(monitor_ ? "MONITOR ON" : "MONITOR OFF");
  } else if (setting == "ON" || setting == "OFF") {
    monitor_ = setting == "ON";
  } else {
    return false;
  }
  Prompt();
  return true;
}

bool BuiltinTnc::MheardCommand(std::string_view rest) {
  if (!rest.empty()) return false;
  if (heard_.empty()) SayLine("no stations heard");
  for (const HeardStation& station : heard_) {
    std::string call = station.call;
    // Pads the call so that the times line up; six characters with an SSID such as "-15" take nine
    // of the ten columns.
    call.resize(10, ' ');
    SayLine(call + TimeOfDay(station.at));
  }
  Prompt();
  return true;
}

bool BuiltinTnc::UnprotoCommand(std::string_view rest) {
  if (rest.empty()) {
    SayLine("UNPROTO " + Joined(unproto_, unprotoVia_));
  } else {
    const std::optional<Path> path = ParsePath(rest);
    if (!path) return false;
    unproto_ = path->to;
    // The digipeaters are replaced along with the call, so a new address without VIA removes the
    // old ones.
    unprotoVia_ = path->via;
  }
  Prompt();
  return true;
}

bool BuiltinTnc::DaytimeCommand(std::string_view rest) {
  if (rest.empty()) return DayCommand(rest);
  const std::optional<std::int64_t> wanted = ParseDaytime(rest);
  if (!wanted) return false;
  const tnc::CalendarTime t = clock_.LocalTime();
  // Keeps the difference and leaves the computer's clock alone: setting 12:05:00 when the computer
  // says 12:00:00 stores 300, which DayCommand and TimeOfDay add back.
  clockOffset_ = *wanted - SecondsOf(t.year, t.month, t.day, t.hour, t.minute, t.second);
  Prompt();
  return true;
}

bool BuiltinTnc::DayCommand(std::string_view rest) {
  if (!rest.empty()) return false;
  const tnc::CalendarTime t = clock_.LocalTime();
  SayLine(
      FormatStamp(SecondsOf(t.year, t.month, t.day, t.hour, t.minute, t.second) + clockOffset_));
  Prompt();
  return true;
}

bool BuiltinTnc::HelpCommand(std::string_view rest) {
  if (!rest.empty()) return false;
  SayLine("Commands: MYCALL [call], Connect call [VIA digi,...], Disconnect,");
  SayLine("  CONVerse (K), Trans, Monitor ON|OFF, MHeard, Unproto call [VIA ...],");
  SayLine("  DAytime [yymmddhhmmss], DAY, PACLEN n, MAXFRAME n, Help.");
  SayLine("Ctrl-C returns here from converse mode; three Ctrl-C with a pause");
  SayLine("before and after them from transparent mode.");
  Prompt();
  return true;
}

// PACLEN and MAXFRAME are the TNC's own; other link parameters go to the link.
bool BuiltinTnc::NumberCommand(std::string_view word, std::string_view rest) {
  int value = 0;
  // The whole text must be a number: "128x", a leading plus and a value too large for an int are
  // all refused.
  const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
  if (rest.empty() || error != std::errc() || end != rest.data() + rest.size()) return false;
  if (word == "PACLEN" || word == "P") {
    // Zero must stay out: ClearToSend would then be false for good, and Pump would cut packets of
    // no bytes without using up its data.
    if (value < 1 || value > 256) return false;
    paclen_ = static_cast<std::size_t>(value);
  } else if (word == "MAXFRAME") {
    if (value < 1 || value > 7) return false;
    window_ = static_cast<std::size_t>(value);
    // The window is kept in both places: Pump compares its own copy with the frames outstanding,
    // and the link is told as well.
    link_.SetParameter(word, value);
  } else if (!link_.SetParameter(word, value)) {
    return false;
  }
  Prompt();
  return true;
}

void BuiltinTnc::EnterCommandMode() {
  mode_ = TncMode::kCommand;
  line_.clear();
  Prompt();
}

void BuiltinTnc::EnterConverseMode() {
  mode_ = TncMode::kConverse;
  line_.clear();
}

void BuiltinTnc::Say(std::string_view text) {
  if (text.empty()) return;
  out_ += text;
  // Remembered apart from out_, because the owner erases output it has passed on and StartLine
  // still has to know how the last line stood.
  lastSaid_ = text.back();
}

void BuiltinTnc::SayLine(std::string_view text) {
  Say(text);
  Say(kLineEnd);
}

void BuiltinTnc::StartLine() {
  if (lastSaid_ != '\n') Say(kLineEnd);
}

void BuiltinTnc::Prompt() {
  StartLine();
  Say(kPrompt);
}

// Turns a reading of the running clock into a date and time by going back from now: heard 90,500
// ms ago at 12:00:00 gives 11:58:30. A later DAYTIME therefore shifts the times of stations
// already heard.
std::string BuiltinTnc::TimeOfDay(tnc::Millis at) {
  const tnc::CalendarTime t = clock_.LocalTime();
  const std::int64_t nowSeconds =
      SecondsOf(t.year, t.month, t.day, t.hour, t.minute, t.second) + clockOffset_;
  return FormatStamp(nowSeconds - (clock_.Now() - at) / 1000);
}

void BuiltinTnc::Connected(const ax25::Callsign& peer) {
  peer_ = peer;
  connecting_ = false;
  // Data left from before this connection must not reach the new station.
  pending_.clear();
  // In transparent mode nothing is announced, since the session would take the text for data.
  if (mode_ != TncMode::kTransparent) {
    StartLine();
    SayLine("*** CONNECTED to " + ax25::FormatCallsign(peer));
    EnterConverseMode();
  }
}

void BuiltinTnc::Disconnected(std::string_view reason) {
  peer_.reset();
  connecting_ = false;
  pending_.clear();
  // Held Ctrl-C are dropped, not released: there is no station left to receive them.
  heldCtrlC_ = 0;
  StartLine();
  SayLine(reason.empty() ? std::string("*** DISCONNECTED") : "*** " + std::string(reason));
  EnterCommandMode();
}

void BuiltinTnc::Received(std::span<const std::uint8_t> data) {
  // The bytes go through unchanged, but by way of Say, so a later prompt knows whether the data
  // ended its line.
  Say({reinterpret_cast<const char*>(data.data()), data.size()});
}

// A frame on the channel: MHEARD notes its sender; with MONITOR ON it is shown, but never
// inside a connection (it would land among the far station's data) or transparent mode.
void BuiltinTnc::Heard(const ax25::HeardFrame& frame) {
  const std::string from = ax25::FormatCallsign(frame.from);
  // Our own call, heard again for instance through a digipeater, is neither listed nor shown.
  if (frame.from == mine_) return;
  // Each station has one entry; hearing it again moves it to the front with a new time, and the
  // oldest drops off past twenty.
  std::erase_if(heard_, [&](const HeardStation& h) { return h.call == from; });
  heard_.insert(heard_.begin(), {from, clock_.Now()});
  if (heard_.size() > kMostHeard) heard_.pop_back();
  if (!monitor_ || peer_ || mode_ == TncMode::kTransparent) return;
  std::string text = from + ">" + ax25::FormatCallsign(frame.to);
  // The size of the list stands for "none repeated yet". With A, B and C in the path, and A and B
  // having repeated, the text reads ",A,B*,C": the star marks the last one heard from.
  std::size_t lastRepeated = frame.via.size();
  for (std::size_t i = 0; i < frame.via.size() && i < frame.repeated.size(); ++i) {
    if (frame.repeated[i]) lastRepeated = i;
  }
  for (std::size_t i = 0; i < frame.via.size(); ++i) {
    text += "," + ax25::FormatCallsign(frame.via[i]);
    if (i == lastRepeated) text += "*";
  }
  if (frame.kind != "UI") text += " <" + frame.kind + ">";
  text += ":";
  if (!frame.info.empty()) text += " ";
  for (const std::uint8_t b : frame.info) {
    if (b == kCr) {
      // CR becomes a line end and LF is dropped, so a CR LF pair gives one new line, not two.
      text += kLineEnd;
    } else if (b != kLf) {
      text += Printable(b) ? static_cast<char>(b) : '.';
    }
  }
  // SayLine adds a line end itself, so those at the end of the frame are cut to avoid blank lines.
  while (text.ends_with(kLineEnd))
    text.resize(text.size() - kLineEnd.size());
  StartLine();
  SayLine(text);
}

}  // namespace toblix::builtin_tnc
