// The refusal signal of every session key: 100 Hz for 250 ms.
#pragma once

#include "screen/text_console.hpp"

namespace toblix::session {

inline constexpr int kErrorBeepHz = 100;
inline constexpr Millis kErrorBeepMs = 250;

void ErrorBeep(screen::TextConsole& console);

}  // namespace toblix::session
