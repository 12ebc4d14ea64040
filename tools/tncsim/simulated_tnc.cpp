// Command, converse and transparent mode of the simulated TNC. Command lines are matched
// without regard to case, as TNCs do; the prompt "cmd:" always starts at the beginning of a
// line, and every line the TNC sends ends with CR LF.
#include "tools/tncsim/simulated_tnc.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace toblix::tncsim {
namespace {

constexpr unsigned char kCtrlC = 0x03;
constexpr unsigned char kBackspace = 0x08;
constexpr unsigned char kDelete = 0x7F;
constexpr unsigned char kCr = 0x0D;
constexpr std::size_t kLineCapacity = 255;
constexpr std::size_t kFloodFill = 32 * 1024;
constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kPrompt = "cmd:";

struct ModeName {
  std::string_view word;
  std::string_view shown;
};

constexpr std::array<ModeName, 11> kModes = {{{"packet", "PACKET"},
                                              {"amtor", "AMTOR"},
                                              {"ascii", "ASCII"},
                                              {"gtor", "G-TOR"},
                                              {"navtex", "NAVTEX"},
                                              {"rtty", "RTTY"},
                                              {"baudot", "BAUDOT"},
                                              {"pactor", "PACTOR"},
                                              {"pt", "PACTOR"},
                                              {"cw", "CW"},
                                              {"morse", "MORSE"}}};

std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && text.front() == ' ')
    text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ')
    text.remove_suffix(1);
  return text;
}

// Splits "word rest" at the first blank; the rest is trimmed.
std::pair<std::string, std::string_view> SplitCommand(std::string_view line) {
  const auto blank = line.find(' ');
  if (blank == std::string_view::npos) return {Lower(line), {}};
  return {Lower(line.substr(0, blank)), Trim(line.substr(blank))};
}

bool NameIn(std::string_view word, std::string_view names) {
  while (!names.empty()) {
    const auto blank = names.find(' ');
    if (names.substr(0, blank) == word) return true;
    if (blank == std::string_view::npos) break;
    names.remove_prefix(blank + 1);
  }
  return false;
}

constexpr std::chrono::seconds kIncomingCallDelay{3};
constexpr std::chrono::milliseconds kTransparentGuardTime{500};

bool IsPrintable(unsigned char b) {
  return b >= 0x20 && b != kDelete;
}

}  // namespace

SimulatedTnc::SimulatedTnc(const Behaviour& behaviour)
    : behaviour_(behaviour), remote_(behaviour.seed), flood_(behaviour.floodBytes) {}

void SimulatedTnc::Receive(std::string_view bytes, const Moment& now) {
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b == kCr) SessionBegins(now);
    switch (state_) {
      case TncState::Command:
        CommandByte(b, now);
        break;
      case TncState::Converse:
        ConverseByte(b);
        break;
      case TncState::Transparent:
        TransparentByte(b, now);
        break;
    }
  }
}

void SimulatedTnc::CommandByte(unsigned char b, const Moment& now) {
  // Ctrl-C followed by "x" is a command of its own on multimode TNCs (the host sends it when
  // it leaves a mode), so the "x" must not be glued to the start of the next line.
  const bool followsCtrlC = std::exchange(afterCtrlC_, false);
  if (followsCtrlC && (b == 'x' || b == 'X' || b == 0)) return;
  if (b == kCtrlC) {
    line_.clear();
    if (!promptShown_) Prompt();
    afterCtrlC_ = true;
  } else if (b == kCr) {
    Say(kLineEnd);
    RunLine(now);
  } else if (b == kBackspace || b == kDelete) {
    if (!line_.empty()) {
      line_.pop_back();
      Say("\b \b");
    }
  } else if (IsPrintable(b) && line_.size() < kLineCapacity) {
    line_ += static_cast<char>(b);
    Say(std::string_view(reinterpret_cast<const char*>(&b), 1));
  }
}

void SimulatedTnc::ConverseByte(unsigned char b) {
  const bool packet = mode_ == "packet";
  if (b == kCtrlC) {
    EnterCommandMode();
    afterCtrlC_ = true;
  } else if (b == kCr) {
    // Outside packet mode every character went on the air as it was typed, and the echo
    // shows it; in packet mode the line goes out whole and only the answer comes back.
    if (!packet) Say(kLineEnd);
    if (!Trim(line_).empty()) SayLine(remote_.Answer(line_));
    line_.clear();
  } else if (IsPrintable(b)) {
    if (line_.size() < kLineCapacity) line_ += static_cast<char>(b);
    if (!packet) Say(std::string_view(reinterpret_cast<const char*>(&b), 1));
  }
}

// Everything is data for the far end. Three Ctrl-C bring the TNC back to command mode; with a
// YAPP station on the far end only after the guard time of silence, as real TNCs do, so that
// Ctrl-C bytes inside a binary file stay data. Held Ctrl-C that turn out to be data go on.
void SimulatedTnc::TransparentByte(unsigned char b, const Moment& now) {
  const bool guarded = yapp_.GetRole() != YappPeer::Role::kNone;
  const bool afterSilence = now.steady - lastTransparentByte_ >= kTransparentGuardTime;
  lastTransparentByte_ = now.steady;
  if (b == kCtrlC && (!guarded || ctrlCRun_ > 0 || afterSilence)) {
    if (++ctrlCRun_ < 3) return;
    ctrlCRun_ = 0;
    state_ = TncState::Command;
    line_.clear();
    Prompt();
    return;
  }
  for (; ctrlCRun_ > 0; --ctrlCRun_)
    yapp_.Byte(kCtrlC, out_);
  yapp_.Byte(b, out_);
}

void SimulatedTnc::RunLine(const Moment& now) {
  const std::string line(Trim(line_));
  line_.clear();
  if (Execute(line, now)) return;
  // A stray "x" in front of a command (the host's mode exit arriving in command mode) is
  // forgiven rather than turned into "?bad".
  if (!line.empty() && (line[0] == 'x' || line[0] == 'X') && Execute(Trim(line.substr(1)), now)) {
    return;
  }
  SayLine("?bad");
  Prompt();
}

bool SimulatedTnc::Execute(std::string_view line, const Moment& now) {
  using Handler = bool (SimulatedTnc::*)(std::string_view, const Moment&);
  struct Command {
    std::string_view names;  // the command word and its other spellings, blank-separated
    Handler handler;
  };
  static constexpr std::array<Command, 9> kCommands = {{
      {"m mon monitor", &SimulatedTnc::MonitorCommand},
      {"conv converse k", &SimulatedTnc::ConverseCommand},
      {"c connect", &SimulatedTnc::ConnectCommand},
      {"d disconnect", &SimulatedTnc::DisconnectCommand},
      {"t trans", &SimulatedTnc::TransparentCommand},
      {"da daytime", &SimulatedTnc::SetClockCommand},
      {"day", &SimulatedTnc::ShowClockCommand},
      {"help ?", &SimulatedTnc::HelpCommand},
      {"x", &SimulatedTnc::NoCommand},
  }};
  const auto [word, rest] = SplitCommand(line);
  if (word.empty()) return NoCommand(rest, now);
  if (rest.empty() && SelectMode(word, now)) return true;
  for (const Command& command : kCommands) {
    if (NameIn(word, command.names)) return (this->*command.handler)(rest, now);
  }
  return false;
}

bool SimulatedTnc::NoCommand(std::string_view rest, const Moment&) {
  if (!rest.empty()) return false;
  Prompt();
  return true;
}

bool SimulatedTnc::MonitorCommand(std::string_view rest, const Moment&) {
  const std::string setting = Lower(rest);
  if (setting.empty()) {
    SayLine(monitor_ ? "MONITOR ON" : "MONITOR OFF");
  } else if (setting == "on" || setting == "off") {
    monitor_ = setting == "on";
  } else {
    return false;
  }
  Prompt();
  return true;
}

bool SimulatedTnc::ConverseCommand(std::string_view rest, const Moment& now) {
  if (!rest.empty()) return false;
  EnterConverseMode(now);
  return true;
}

bool SimulatedTnc::ConnectCommand(std::string_view rest, const Moment& now) {
  std::string call = SplitCommand(rest).first;
  if (call.empty()) return false;
  for (char& c : call)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  SayLine("*** CONNECTED to " + call);
  connected_ = true;
  EnterConverseMode(now, call);
  return true;
}

bool SimulatedTnc::DisconnectCommand(std::string_view rest, const Moment&) {
  if (!rest.empty()) return false;
  SayLine(connected_ ? "*** DISCONNECTED" : "*** NOT CONNECTED");
  connected_ = false;
  Prompt();
  return true;
}

bool SimulatedTnc::TransparentCommand(std::string_view rest, const Moment& now) {
  if (!rest.empty()) return false;
  state_ = TncState::Transparent;
  ctrlCRun_ = 0;
  lastTransparentByte_ = now.steady;
  yapp_.Start(out_);
  return true;
}

bool SimulatedTnc::SetClockCommand(std::string_view rest, const Moment& now) {
  if (rest.empty()) return ShowClockCommand(rest, now);
  const auto wanted = ParseDateTimeDigits(rest);
  if (!wanted) return false;
  clock_.Set(*wanted, now.local);
  Prompt();
  return true;
}

bool SimulatedTnc::ShowClockCommand(std::string_view rest, const Moment& now) {
  if (!rest.empty()) return false;
  SayLine(FormatDayLine(clock_.Now(now.local)));
  Prompt();
  return true;
}

bool SimulatedTnc::HelpCommand(std::string_view rest, const Moment&) {
  if (!rest.empty()) return false;
  SayLine("Commands: m on, Mon off, a mode word, conv or k, c CALL, d, t,");
  SayLine("          DA yymmddhhmmss, day.  Ctrl-C returns here.");
  SayLine("Modes: packet amtor ascii gtor navtex rtty baudot pactor pt cw morse");
  Prompt();
  return true;
}

bool SimulatedTnc::SelectMode(std::string_view word, const Moment& now) {
  const auto* found =
      std::find_if(kModes.begin(), kModes.end(), [&](const ModeName& m) { return m.word == word; });
  if (found == kModes.end()) return false;
  mode_ = found->word;
  SayLine(found->shown);
  // The multimode modes are on the air at once, so the operator hears the band at once.
  if (mode_ == "packet") {
    Prompt();
  } else {
    EnterConverseMode(now);
  }
  return true;
}

void SimulatedTnc::EnterCommandMode() {
  state_ = TncState::Command;
  line_.clear();
  Prompt();
}

void SimulatedTnc::EnterConverseMode(const Moment& now, std::string call) {
  state_ = TncState::Converse;
  line_.clear();
  remote_.Meet(StyleOfMode(mode_), std::move(call));
  // The first line comes soon, so a newcomer sees traffic without waiting a whole interval.
  nextRemoteLine_ = now.steady + std::min<std::chrono::milliseconds>(behaviour_.interval,
                                                                     std::chrono::seconds(1));
}

void SimulatedTnc::SessionBegins(const Moment& now) {
  if (behaviour_.floodBytes > 0 && !floodStarted_) {
    floodStarted_ = true;
    TopUp();
  }
  if (TrafficEnabled() && mode_ == "packet" && state_ == TncState::Command && !connected_ &&
      !incomingCallAt_) {
    incomingCallAt_ = now.steady + kIncomingCallDelay;
  }
}

void SimulatedTnc::AnswerIncomingCall(const Moment& now) {
  incomingCallAt_.reset();
  if (state_ != TncState::Command || mode_ != "packet" || connected_) return;
  const std::string call = "G4XYZ";
  SayLine("*** CONNECTED to " + call);
  connected_ = true;
  EnterConverseMode(now, call);
}

void SimulatedTnc::TopUp() {
  if (!floodStarted_ || floodFinished_) return;
  if (out_.Size() < kFloodFill) {
    scratch_.clear();
    flood_.AppendTo(scratch_, kFloodFill - out_.Size());
    out_.Append(scratch_);
  }
  if (flood_.Spent()) {
    floodFinished_ = true;
    out_.Append(held_);
    held_.clear();
  }
}

void SimulatedTnc::Tick(const Moment& now, bool hostKeepingUp) {
  if (incomingCallAt_ && now.steady >= *incomingCallAt_) {
    if (hostKeepingUp) {
      AnswerIncomingCall(now);
    } else {
      incomingCallAt_ = now.steady + kIncomingCallDelay;
    }
    return;
  }
  if (state_ != TncState::Converse || !TrafficEnabled() || now.steady < nextRemoteLine_) return;
  if (hostKeepingUp && out_.Empty()) SayLine(remote_.NextLine());
  nextRemoteLine_ = now.steady + behaviour_.interval;
}

std::optional<SteadyTime> SimulatedTnc::NextTimer() const {
  if (incomingCallAt_) return incomingCallAt_;
  if (state_ != TncState::Converse || !TrafficEnabled()) return std::nullopt;
  return nextRemoteLine_;
}

void SimulatedTnc::HostClosed() {
  out_.Clear();
  held_.clear();
  if (floodStarted_) floodFinished_ = true;
  state_ = TncState::Command;
  connected_ = false;
  incomingCallAt_.reset();
  line_.clear();
  afterCtrlC_ = false;
  ctrlCRun_ = 0;
  atLineStart_ = true;
  promptShown_ = false;
}

void SimulatedTnc::Say(std::string_view text) {
  if (text.empty()) return;
  if (HoldingReplies()) {
    held_.append(text);
  } else {
    out_.Append(text);
  }
  atLineStart_ = text.back() == '\n';
  promptShown_ = false;
}

void SimulatedTnc::SayLine(std::string_view text) {
  StartLine();
  Say(text);
  Say(kLineEnd);
}

void SimulatedTnc::StartLine() {
  if (!atLineStart_) Say(kLineEnd);
}

void SimulatedTnc::Prompt() {
  StartLine();
  Say(kPrompt);
  promptShown_ = true;
}

}  // namespace toblix::tncsim
