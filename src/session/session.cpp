#include "session/session.hpp"

#include <algorithm>

#include "base/line_path.hpp"
#include "base/pc_keys.hpp"
#include "screen/direct_screen.hpp"
#include "screen/session_windows.hpp"
#include "session/run_session.hpp"

namespace toblix::session {

namespace {

namespace keys = screen::keys;

}  // namespace

Session::Session(SessionServices& services, const FeatureFactories& features)
    : services_(services),
      state_(IsPacket(services.modeWord)),
      screen_(services, state_, registry_),
      editor_(services, state_, histories_),
      dispatcher_(services, state_, screen_, editor_, registry_),
      factories_(features),
      context_{services_, state_, histories_, screen_, editor_, registry_} {}

Session::~Session() {
  DropFeatures();
}

void RunSession(SessionServices& services, const FeatureFactories& features) {
  Session session(services, features);
  session.Run();
}

void Session::MakeFeatures() {
  for (const FeatureFactory& make : factories_) {
    if (std::unique_ptr<SessionFeature> feature = make(context_)) {
      features_.push_back(std::move(feature));
    }
  }
}

// Last made, first gone: a feature may stand on one made before it.
void Session::DropFeatures() {
  while (!features_.empty())
    features_.pop_back();
}

TOBLIX_LINE_PATH void Session::Run() {
  Start();
  MakeFeatures();
  lastRefresh_ = services_.console.GetClock().Now();
  modifiersDue_ = true;
  screen::TextConsole& console = services_.console;
  int busyPasses = 0;
  for (;;) {
    const bool busy = Pass();
    if (state_.LeaveRequested) break;
    if (!busy) {
      console.WaitForEvent(NextTimeout());
      lastRefresh_ = console.GetClock().Now();
      modifiersDue_ = ShiftPollDue(lastRefresh_);
      busyPasses = 0;
    } else if (++busyPasses == kPassesBetweenClockLooks) {
      busyPasses = 0;
      const Millis now = console.GetClock().Now();
      if (now - lastRefresh_ >= kBusyRefreshInterval) {
        console.Refresh();
        lastRefresh_ = now;
      }
      modifiersDue_ = ShiftPollDue(now);
    }
  }
  DropFeatures();
  End();
}

void Session::Start() {
  screen::TextConsole& console = services_.console;
  const config::Settings& settings = services_.settings;
  tnc::SerialPort& port = services_.port;

  screen::SelectReceiveWindow(console, settings);
  const bool opened = port.OpenPort(settings.Port, settings.Baud, settings.Parity,
                                    settings.Wordsize, settings.Stopbit);
  console.WriteText(opened ? "TRUE" : "FALSE");
  console.ClearWindow();
  if (!opened) ShowWhyThePortIsClosed();

  if (IsPacket(services_.modeWord)) {
    port.SendByte(keys::kCr);
  } else {
    port.SendString("m on\r");
    port.SendString(services_.modeWord.view());
    port.SendByte(keys::kCr);
  }
  // The reason and the time-outs of a port that did not open head the receive window; the
  // TNC's text and the time-outs to come go on below them, not over them.
  state_.ReceiveCursor = {console.CursorX(), console.CursorY()};

  const int indicator = config::Foreground(settings.IndicatorTextColour);
  const int background = config::Background(settings.BackgroundColour);
  screen::DirectWrite(console, 62, 23, indicator, background, "INS");
  if (state_.WordWrap) screen::DirectWrite(console, 58, 23, indicator, background, "WRP");

  screen::SelectFullScreen(console);
  DrawSessionKeyBar(console, settings, services_.keyBar, services_.modeWord);
  screen::SelectTransmitWindow(console, settings, state_.TransmitCursor, state_.InsertMode);
  console.MoveCursor(1, 1);
}

// The flash of "FALSE" is gone at once, so the reason stays on the receive window's first
// line, where the operator sees it above the time-outs that follow.
void Session::ShowWhyThePortIsClosed() {
  screen::TextConsole& console = services_.console;
  const std::string line = tnc::DescribeOpenFailure(services_.port.LastOpen());
  if (line.empty()) return;
  console.WriteText(line);
  if (console.CursorX() != 1) console.NewLine();
}

TOBLIX_LINE_PATH bool Session::Pass() {
  screen::TextConsole& console = services_.console;
  if (modifiersDue_) RefreshModifiers();

  bool busy = false;
  if (sendRunning_) {
    // Keys wait while the file goes out; the send looks for the one that stops it itself.
    sendRunning_ = registry_.Pump();
    busy = true;
  } else if (console.KeyWaiting()) {
    console.SetTextColour(screen_.Keyboard().TextColour());
    const screen::PcKey key = console.GetKey();
    dispatcher_.DispatchKey(key.code, key.scan);
    busy = true;
  } else if (registry_.Pumping()) {
    // At the end of the file it has nothing more to do, so it does not keep the loop awake.
    sendRunning_ = registry_.Pump();
    busy = sendRunning_;
  }

  // A loss is shown once what was received before it has been; nothing arrives while the
  // line is away, so a return is shown at once, before what comes after it.
  if (lineLost_ || services_.port.Ring().Empty()) {
    if (const tnc::LinkChange change = services_.port.TakeLinkChange();
        change != tnc::LinkChange::kNone) {
      lineLost_ = change == tnc::LinkChange::kLost;
      ShowLinkChange(change);
      busy = true;
    }
  }

  std::uint8_t b = 0;
  if (services_.port.TakeByte(b)) {
    ReceiveBytes(b);
    busy = true;
  } else {
    registry_.Idle();
  }
  return busy;
}

// The shift and lock state costs a system call where it can be seen at all, so it is looked
// at on a steady beat rather than on every pass; elsewhere nothing is ever held or locked.
void Session::RefreshModifiers() {
  modifiersDue_ = false;
  screen::TextConsole& console = services_.console;
  if (!console.SeesModifiers()) return;
  lastShiftPoll_ = console.GetClock().Now();
  screen_.RefreshLockIndicators();
  screen_.UpdateKeyBarForModifiers();
}

// A key-bar deadline that falls between two regular looks gets a look of its own; otherwise
// the loop would wake for it, find no look due and wake again at once, spinning until the
// regular look came round.
TOBLIX_LINE_PATH bool Session::ShiftPollDue(Millis now) const {
  if (now - lastShiftPoll_ >= kShiftPollInterval) return true;
  const std::optional<Millis> due = screen_.NextDeadline();
  return due && *due <= now;
}

TOBLIX_LINE_PATH std::optional<Millis> Session::NextTimeout() const {
  std::optional<Millis> timeout;
  const Millis now = services_.console.GetClock().Now();
  if (services_.console.SeesModifiers()) timeout = kShiftPollInterval;
  if (auto due = screen_.NextDeadline()) {
    const Millis untilDue = std::max<Millis>(*due - now, 0);
    timeout = timeout ? std::min(*timeout, untilDue) : untilDue;
  }
  if (auto untilDue = registry_.NextIdleTimeout()) {
    timeout = timeout ? std::min(*timeout, *untilDue) : *untilDue;
  }
  return timeout;
}

// Handles b and then, while no key is waiting, the bytes that follow it in the ring. That is
// what a pass per byte would do, since nothing else a pass does can act between them, but the
// windows are selected once per run of bytes instead of twice per byte. Keys come in only
// while the terminal is waited on, which within a run only a running tap does (a fault box of
// its own): the keyboard is looked at again after such a byte,
// and a termination request is seen by the next pass, a run later at most.
TOBLIX_LINE_PATH void Session::ReceiveBytes(std::uint8_t b) {
  screen::TextConsole& console = services_.console;
  const config::Settings& settings = services_.settings;

  screen::HideCursor(console);
  screen::SelectReceiveWindow(console, settings);
  console.MoveCursor(state_.ReceiveCursor.x, state_.ReceiveCursor.y);
  int handled = 0;
  bool keyWaiting = false;
  do {
    if (ReceiveByte(b)) keyWaiting = console.KeyWaiting();
  } while (ReceiveRunGoesOn(++handled, keyWaiting) && services_.port.TakeByte(b));
  state_.ReceiveCursor = {console.CursorX(), console.CursorY()};
  screen_.SelectKeyboardWindow();
  // With the ring emptied, the screen is shown now rather than after one more pass, which
  // would only look for keys and news before the loop sleeps and shows it anyway.
  if (services_.port.Ring().Empty()) console.Present();
}

// While a send has more to go, keys wait anyway, and what the TNC answers to the block just
// sent is taken as far as the ring held it: a TNC that echoes must never find the ring full
// and stop taking the send. Otherwise a run ends at a key (seen after a running feature's
// byte, the only time one can come in), or to give the send its pass.
TOBLIX_LINE_PATH bool Session::ReceiveRunGoesOn(int handled, bool keyWaiting) const {
  if (sendRunning_) return handled < tnc::RxRing::kCapacity;
  return handled < kReceiveRun && !registry_.Pumping() && !keyWaiting;
}

// The loss or return of the TNC's line, on a row of its own in the receive window; the
// TNC's text goes on below it. The row is the program's own, so the history does not keep it.
void Session::ShowLinkChange(tnc::LinkChange change) {
  screen::TextConsole& console = services_.console;
  screen::HideCursor(console);
  screen::SelectReceiveWindow(console, services_.settings);
  console.MoveCursor(state_.ReceiveCursor.x, state_.ReceiveCursor.y);
  if (console.CursorX() != 1) console.NewLine();
  // A line cut off by the loss ends there, on screen and in the history alike.
  if (!state_.RxLine.empty()) {
    histories_.StoreReceiveLine(state_.RxLine);
    state_.RxLine.Clear();
  }
  console.WriteText(change == tnc::LinkChange::kLost
                        ? "*** TNC port lost - waiting for it to come back"
                        : "*** TNC port back");
  console.NewLine();
  state_.ReceiveCursor = {console.CursorX(), console.CursorY()};
  screen_.SelectKeyboardWindow();
}

// One byte through the features' running taps, which see every byte as it came, line feeds
// included; then into the receive window at its cursor and into RxLine, where a line feed is
// dropped. Returns whether a tap ran. The ReceiveCursor is brought up to date where something
// else may move the cursor (a tap's fault box) and at the end of the run, not per byte: read
// back at once after a scroll, the cursor would wait for the scroll's stores.
TOBLIX_LINE_PATH bool Session::ReceiveByte(std::uint8_t b) {
  screen::TextConsole& console = services_.console;
  const bool fed = registry_.Tapping();
  if (fed) {
    state_.ReceiveCursor = {console.CursorX(), console.CursorY()};
    registry_.FeedByte(b);
    console.MoveCursor(state_.ReceiveCursor.x, state_.ReceiveCursor.y);
  }
  if (b != keys::kLf) {
    console.WriteText(static_cast<char>(b));
    if (b != keys::kCr) state_.RxLine.Append(static_cast<char>(b));
    if (b == keys::kCr && state_.RxLine.size() < 80) {
      console.NewLine();
      histories_.StoreReceiveLine(state_.RxLine);
      state_.RxLine.Clear();
    } else if (state_.RxLine.size() >= 80) {
      histories_.StoreReceiveLine(state_.RxLine);
      state_.RxLine.Clear();
    }
  }
  return fed;
}

void Session::End() {
  screen::TextConsole& console = services_.console;
  tnc::SerialPort& port = services_.port;
  state_.LeaveRequested = false;
  const bool packet = IsPacket(services_.modeWord);
  if (!packet) {
    port.SendByte(keys::kCtrlC);
    port.SendByte('x');
    port.SendString("Mon off\r");
  }
  screen::SelectReceiveWindow(console, services_.settings);
  screen::HideCursor(console);
  console.ClearWindow();
  if (!packet) {
    DrainAnswer();
    console.DelayMs(kAfterDrainDelay);
  }
  port.ClosePort();
  screen::SelectFullScreen(console);
}

// Shows what the TNC still says after the mode-exit commands. Line feeds are dropped, as in
// the receive path, so a CR LF answer is not double-spaced. The time is looked at between
// runs of bytes, so a TNC that keeps talking cannot hold the session open.
void Session::DrainAnswer() {
  TimeSource& clock = services_.console.GetClock();
  const Millis until = clock.Now() + kDrainTime;
  for (;;) {
    const bool emptied = ShowAnswerBytes();
    const Millis left = until - clock.Now();
    if (left <= 0) break;
    if (emptied) services_.console.WaitForWake(left);
  }
}

// Up to a run of waiting bytes; returns whether the ring was emptied.
bool Session::ShowAnswerBytes() {
  screen::TextConsole& console = services_.console;
  std::uint8_t b = 0;
  for (int n = 0; n < kReceiveRun; ++n) {
    if (!services_.port.TakeByte(b)) return true;
    if (b == keys::kLf) continue;
    console.WriteText(static_cast<char>(b));
    if (b == keys::kCr) console.NewLine();
  }
  return false;
}

}  // namespace toblix::session
