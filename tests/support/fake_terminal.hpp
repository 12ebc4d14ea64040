// A terminal for tests: keys come from a script, tones and presents are recorded, and a
// wait with nothing scripted moves the virtual clock on. When the code under test waits for a
// key after the script has run out, ScriptExhausted is thrown so the test can end a loop
// that would otherwise never return. Hand-overs (Release, Reclaim) are counted, and a
// termination signal can be set to drive the unwinding of whatever runs.
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "base/pc_keys.hpp"
#include "base/terminal.hpp"
#include "virtual_clock.hpp"

namespace toblix {
// The program's own key names, for the keys tests script.
namespace pc = screen::keys;
}  // namespace toblix

namespace toblix::testing {

struct ScriptExhausted : std::runtime_error {
  ScriptExhausted() : std::runtime_error("key script exhausted") {}
};

// Whole PC keys for scripts, made from the names in pc.
namespace keys {
inline constexpr screen::PcKey Char(char c) {
  return {static_cast<std::uint8_t>(c), 0};
}
inline constexpr screen::PcKey Code(std::uint8_t code) {
  return {code, 0};
}
inline constexpr screen::PcKey Ext(int scan) {
  return {0, static_cast<std::uint8_t>(scan)};
}
// The keys a keyboard gives with a scan code of their own.
inline constexpr screen::PcKey kEnter{pc::kCr, 28};
inline constexpr screen::PcKey kEsc{pc::kEsc, 1};
inline constexpr screen::PcKey kBackspace{pc::kBackspace, 14};
inline constexpr screen::PcKey kF1 = Ext(pc::kF1);
inline constexpr screen::PcKey kF9 = Ext(pc::kF9);
inline constexpr screen::PcKey kF10 = Ext(pc::kF10);
// The editing keys.
inline constexpr screen::PcKey kHome = Ext(pc::kHome);
inline constexpr screen::PcKey kEnd = Ext(pc::kEnd);
inline constexpr screen::PcKey kUp = Ext(pc::kUp);
inline constexpr screen::PcKey kDown = Ext(pc::kDown);
inline constexpr screen::PcKey kPgUp = Ext(pc::kPgUp);
inline constexpr screen::PcKey kPgDn = Ext(pc::kPgDn);
inline constexpr screen::PcKey kLeft = Ext(pc::kLeft);
inline constexpr screen::PcKey kRight = Ext(pc::kRight);
inline constexpr screen::PcKey kIns = Ext(pc::kIns);
inline constexpr screen::PcKey kDel = Ext(pc::kDel);
inline constexpr screen::PcKey kCtrlLeft = Ext(pc::kCtrlLeft);
inline constexpr screen::PcKey kCtrlRight = Ext(pc::kCtrlRight);
inline constexpr screen::PcKey kAltX = Ext(pc::kAltX);
inline constexpr screen::PcKey kAltP = Ext(25);
inline constexpr screen::PcKey kAltO = Ext(24);
}  // namespace keys

class FakeTerminal : public screen::Terminal {
 public:
  explicit FakeTerminal(VirtualClock& clock) : clock_(clock) {}

  // Script: keys are handed out in order; an entry may carry a time before which it is not
  // yet available (virtual milliseconds).
  void Type(screen::PcKey key, Millis at = 0) { script_.push_back({key, at}); }
  void Type(std::string_view text) {
    for (char c : text)
      Type(keys::Char(c));
  }
  // Called on every wait before the script is consulted; lets a test inject serial bytes.
  void OnWait(std::function<void()> hook) { onWait_ = std::move(hook); }
  // As the receive thread does after delivering bytes: the current wait returns at once.
  void WakeUp() { woken_ = true; }

  void Present(const screen::ScreenImage& image, const screen::CursorState& cursor) override;
  std::optional<screen::PcKey> TakeKey() override;
  void Wait(std::optional<Millis> timeout, screen::WaitFor what) override;
  screen::ShiftFlags ShiftState() override { return shift; }
  bool SeesModifiers() const override { return seesModifiers; }
  void StartTone(int hz) override { tones.push_back(hz); }
  void StopTone() override { ++toneStops; }
  void Bell() override { ++bells; }
  bool HasColour() const override { return colour; }
  void Release() override {
    ++releases;
    released = true;
  }
  void Reclaim() override {
    ++reclaims;
    released = false;
  }
  void WriteReleased(std::string_view text) override {
    if (released) releasedText += text;
  }
  std::optional<int> TerminationSignal() const override { return terminationSignal; }

  std::size_t KeysLeft() const { return script_.size(); }

  screen::ShiftFlags shift;
  bool seesModifiers = false;
  bool colour = true;
  std::vector<int> tones;
  int toneStops = 0;
  int bells = 0;
  int presents = 0;
  int waits = 0;
  screen::ScreenImage lastPresented;
  screen::CursorState lastCursor;
  // Set it (from a test or an OnWait hook) as the signal handler would: waits then return at
  // once and the console unwinds.
  std::optional<int> terminationSignal;
  int releases = 0;
  int reclaims = 0;
  bool released = false;
  std::string releasedText;
  int presentsWhileReleased = 0;

 private:
  struct Entry {
    screen::PcKey key;
    Millis at;
  };
  VirtualClock& clock_;
  std::deque<Entry> script_;
  std::function<void()> onWait_;
  bool woken_ = false;
};

}  // namespace toblix::testing
