// SessionState: the flags, cursors and lines one terminal session shares between its loop,
// the key dispatcher, the editors and the screen layout. Made afresh at every session start,
// so its initial values are the session-start values. Cursors are 1-based positions inside
// their windows.
#pragma once

#include <cstdint>

#include "base/len_string.hpp"
#include "screen/session_windows.hpp"

namespace toblix::session {

using screen::Position;

struct SessionState {
  explicit SessionState(bool packetMode) : WordWrap(packetMode) {}

  bool InsertMode = true;
  bool WordWrap;
  bool LeaveRequested = false;

  Position TransmitCursor;
  Position ReceiveCursor;

  LenString<255> CurrentLine;
  LenString<80> RxLine;
};

}  // namespace toblix::session
