// The buffer editor window: one message-buffer file edited in a box over rows 18 to 23. The
// text fills 255 cells from cell 1, every cell after it holds the filler 176, and the window's
// 78 columns wrap the cells (cell c is at column ((c - 1) mod 78) + 1, row (c - 1) div 78 + 1).
// The file is written only by Ctrl-S, whole and without a line end.
#pragma once

#include <functional>
#include <string_view>

#include "config/file_system.hpp"
#include "session/session_feature.hpp"

namespace toblix::session {

// Reports a file fault by its DOS code.
using FaultReport = std::function<void(int code)>;

// Edits the file named modeWord + ending ("amtor" ".F3"). Returns whether it opened its box
// (NAVTEX has no buffers to edit); the box is left open for the caller to close. A file that
// cannot be saved is reported and the editor stays open.
bool EditBufferFile(SessionContext& context, config::FileSystem& files, std::string_view ending,
                    const FaultReport& reportFault);

}  // namespace toblix::session
