// The configuration file toblix.cfg: 27 lines of value, tab, tag and CR LF in the order of the
// Settings fields. The reader looks only at the values; the two writers differ in two tags.
// Nothing here throws: every failure comes back as a DOS-style code for the caller to act on.
#pragma once

#include <string>
#include <string_view>

#include "base/file_system.hpp"
#include "base/settings.hpp"
#include "config/dos_error.hpp"

namespace toblix::config {

// The name the program uses, in the current directory.
inline constexpr char kSettingsFileName[] = "toblix.cfg";

// The save form is what "sAve Changes" writes; the default form is the first-start file, which
// spells lines 11 and 16 "{MenuBackGroundColour}" and "{NoSelectColour}".
enum class FileForm { kSave, kDefault };

struct LoadResult {
  bool ok = true;
  int errorCode = 0;  // 106 for a value that is not an integer, else a DOS code (dos_error.hpp)
  int line = 0;       // for 106, the 1-based line of the file that holds the bad value
  IoDirection direction = IoDirection::kRead;  // reading the file, or creating the default one
};

// Reads the Settings from the bytes of a configuration file. On a monochrome display only the
// six serial values are read and the colour and printer fields get the monochrome defaults.
// A missing value reads as 0 and gets its field's fallback. On failure (only 106) `out` is left
// as it was.
LoadResult ParseSettings(std::string_view bytes, bool colourDisplay, Settings& out);

// The 27 lines of the file for `settings`, in the given form.
std::string FormatSettingsFile(const Settings& settings, FileForm form);

// Creates `name` in the default form for the display kind when it does not exist. An existing
// file, even one that cannot be read, is left alone: a file that will not open for any other
// reason than being absent is a failure, never a reason to replace the operator's settings.
LoadResult WriteDefaultSettingsFile(FileSystem& files, std::string_view name, bool colourDisplay);

// Start-up: creates the default file when it is missing, then reads it into `out`. A failure is
// fatal for the program: show FormatRuntimeError and exit with errorCode. After a successful
// load the caller builds the configuration menus' item texts from `out` (BuildItemTexts).
LoadResult LoadSettings(FileSystem& files, std::string_view name, bool colourDisplay,
                        Settings& out);

// "sAve Changes": replaces `name` whole with `settings` in the save form. The new text goes to a
// file beside it that is renamed over the old one, so a full disk or a crash leaves either the
// old file or the new one, never a part. Returns false when the file could not be replaced (the
// old file is then untouched); the menu goes on either way and sets its own close request.
bool SaveSettings(FileSystem& files, std::string_view name, const Settings& settings);

// The fatal report, beginning "Runtime error " and the code, then what failed, for example
// "Runtime error 106 reading toblix.cfg: invalid number on line 3".
std::string FormatRuntimeError(const LoadResult& result, std::string_view name);

}  // namespace toblix::config
