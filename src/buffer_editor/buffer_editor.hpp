// The buffer editor window: one message-buffer file edited in a box over rows 18 to 23. The
// text fills 255 cells from cell 1, every cell after it holds the filler 176, and the window's
// 78 columns wrap the cells (cell c is at column ((c - 1) mod 78) + 1, row (c - 1) div 78 + 1).
// The file is written only by Ctrl-S, whole and without a line end.
#pragma once

#include <functional>
#include <string_view>

#include "base/file_system.hpp"
#include "base/len_string.hpp"
#include "session/session_feature.hpp"

namespace toblix::session {

// Reports a file fault by its DOS code.
using FaultReport = std::function<void(int code)>;

using BufferFileName = LenString<12>;

// The file of a mode's message buffer 1 to 10, edited here and sent by the message buffers:
// "amtor" and buffer 3 give "amtor.F3"; cut to 12 characters.
BufferFileName MakeBufferFileName(std::string_view modeWord, int buffer);

// Edits the file of buffer 1 to 10 of the current mode. Returns whether it opened its box
// (NAVTEX has no buffers to edit); the box is left open for the caller to close. A file that
// cannot be saved is reported and the editor stays open.
bool EditBufferFile(SessionContext& context, config::FileSystem& files, int buffer,
                    const FaultReport& reportFault);

}  // namespace toblix::session
