// The one table that turns an operating-system errno into the DOS code of a file or device
// fault (config/dos_error.hpp), for every part of the platform layer that touches a file, a
// device or a pipe, so that each fault is reported the same way whichever feature met it.
#pragma once

#include <filesystem>

#include "config/dos_error.hpp"

namespace toblix::platform {

// The DOS code for errno err (never 0; an errno the table does not know gives the plain disk
// read or write error of the direction).
int DosErrorFromErrno(int err, config::IoDirection direction);

// As above, but a missing file whose folder is missing too is "path not found" (3) rather than
// "file not found" (2), which the file-name prompts tell apart.
int DosErrorFromErrno(int err, config::IoDirection direction, const std::filesystem::path& file);

}  // namespace toblix::platform
