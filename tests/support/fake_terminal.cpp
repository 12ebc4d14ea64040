/*
 * Plays the scripted keys against the virtual clock: TakeKey gives a key only once the clock has
 * reached its time, and Wait moves the clock there.
 */
#include "fake_terminal.hpp"

#include <algorithm>

namespace toblix::testing {

void FakeTerminal::Present(const screen::ScreenImage& image, const screen::CursorState& cursor) {
  ++presents;
  if (released) ++presentsWhileReleased;
  lastPresented = image;
  lastCursor = cursor;
}

std::optional<screen::PcKey> FakeTerminal::TakeKey() {
  if (script_.empty() || script_.front().at > clock_.Now()) return std::nullopt;
  screen::PcKey key = script_.front().key;
  script_.pop_front();
  return key;
}

void FakeTerminal::Wait(std::optional<Millis> timeout, screen::WaitFor what) {
  ++waits;
  if (onWait_) onWait_();
  // Runs its full length even with a termination signal or wake-up pending; the wake-up stays set
  // for a later wait.
  if (what == screen::WaitFor::kTimeOnly) {
    clock_.Advance(timeout.value_or(0));
    return;
  }
  if (terminationSignal) return;
  if (woken_) {
    woken_ = false;
    return;
  }
  const Millis now = clock_.Now();
  const bool keyScripted = !script_.empty();
  const Millis keyAt = keyScripted ? std::max(script_.front().at, now) : now;
  const bool keysEnd = what == screen::WaitFor::kKeyOrWake && keyScripted;
  if (keysEnd && keyAt == now) return;
  if (timeout) {
    // At 100, with a time-out of 50 and a key due at 120, a kKeyOrWake wait advances 20 and any
    // other the full 50.
    const Millis until = keysEnd ? std::min(now + *timeout, keyAt) : now + *timeout;
    clock_.Advance(until - now);
    return;
  }
  if (!keyScripted) throw ScriptExhausted();
  // Nothing else can end a wait without a time-out: jump to the next scripted key.
  clock_.Advance(keyAt - now);
}

}  // namespace toblix::testing
