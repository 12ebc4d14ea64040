// ModeWord: the current mode's command word as the TNC takes it ("packet", "amtor", ...).
// Empty until the first mode is chosen; compared exactly and case-sensitively.
#pragma once

#include <string_view>

#include "base/len_string.hpp"

namespace toblix::session {

using ModeWord = LenString<9>;

inline bool IsPacket(const ModeWord& mode) {
  return mode.view() == "packet";
}

}  // namespace toblix::session
