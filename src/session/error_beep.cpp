/*
 * Starts the tone, waits out its length, then silences it again.
 */
#include "session/error_beep.hpp"

namespace toblix::session {

void ErrorBeep(screen::TextConsole& console) {
  console.StartTone(kErrorBeepHz);
  console.DelayMs(kErrorBeepMs);
  console.StopTone();
}

}  // namespace toblix::session
