// The program's arguments: none runs Toblix; --help and --version answer and end before the
// terminal is touched; anything else is a usage error. Pure, so every case is a table row.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace toblix::app {

enum class CommandLineAction : std::uint8_t { kRun, kHelp, kVersion, kUsageError };

// args are the arguments after the program name.
CommandLineAction ParseCommandLine(std::span<const std::string_view> args);

// What --help prints, and a usage error on standard error.
std::string UsageText();
// What --version prints: "toblix <version>" and a new line.
std::string VersionText();

}  // namespace toblix::app
