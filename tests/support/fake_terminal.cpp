#include "fake_terminal.hpp"

namespace toblix::testing {

void FakeTerminal::Present(const screen::ScreenImage& image, const screen::CursorState& cursor) {
  ++presents;
  lastPresented = image;
  lastCursor = cursor;
}

std::optional<screen::PcKey> FakeTerminal::TakeKey() {
  if (script_.empty() || script_.front().at > clock_.Now()) return std::nullopt;
  screen::PcKey key = script_.front().key;
  script_.pop_front();
  return key;
}

void FakeTerminal::Wait(std::optional<screen::Millis> timeout, screen::WaitFor what) {
  ++waits;
  if (onWait_) onWait_();
  if (woken_) {
    woken_ = false;
    return;
  }
  const bool keyReady = !script_.empty() && script_.front().at <= clock_.Now();
  if (what == screen::WaitFor::kKeyOrWake && keyReady) return;
  if (timeout) {
    clock_.Advance(*timeout);
    return;
  }
  if (script_.empty()) throw ScriptExhausted();
  // Nothing ready yet: jump to the next scripted key.
  clock_.Advance(script_.front().at - clock_.Now());
}

}  // namespace toblix::testing
