/*
 * Sorts the arguments into an action and composes the usage and version texts; nothing here prints
 * or exits, so the caller picks the stream and the exit status, as main does with stdout for
 * --help and stderr for a usage error.
 */
#include "app/command_line.hpp"

#include "config/settings_file.hpp"

namespace toblix::app {

// The count is checked before the content, so --help followed by --version is a usage error.
// Options match exactly: --HELP or an empty argument reaches the last return.
CommandLineAction ParseCommandLine(std::span<const std::string_view> args) {
  if (args.empty()) return CommandLineAction::kRun;
  if (args.size() > 1) return CommandLineAction::kUsageError;
  if (args[0] == "--help" || args[0] == "-h") return CommandLineAction::kHelp;
  if (args[0] == "--version" || args[0] == "-V") return CommandLineAction::kVersion;
  return CommandLineAction::kUsageError;
}

// The settings file name is joined in from the constant that main hands to the App, so the two
// agree. The text ends in its own newline.
std::string UsageText() {
  return std::string(
             "Usage: toblix [--help | --version]\n"
             "\n"
             "Toblix operates a multimode amateur-radio TNC over a serial line, full-screen\n"
             "in a terminal of at least 80 x 25. Run it without arguments; F1 shows help.\n"
             "\n"
             "Environment:\n"
             "  TOBLIX_COM1  serial device of port 1 (default /dev/ttyS0), or a TNC on the\n"
             "               network: tcp://HOST:PORT (raw) or rfc2217://HOST:PORT (Telnet\n"
             "               with RFC 2217, as ser2net serves it), or the built-in packet\n"
             "               TNC over a sound-card modem's AGW port: agw://HOST:PORT/CALL,\n"
             "               or over a KISS TNC: kiss+tcp://HOST:PORT/CALL, kiss:DEVICE/CALL\n"
             "  TOBLIX_COM2  port 2 in the same forms (default /dev/ttyS1; port 1's device\n"
             "               when it does not exist)\n"
             "  TOBLIX_LPT1  the printer: a device or file, or |command (default /dev/lp0)\n"
             "  NO_COLOR     when set, monochrome colours\n"
             "\n"
             "Settings are kept in ") +
         config::kSettingsFileName +
         " in the current directory, written with defaults\n"
         "on the first start; Alt-O at the main menu changes them.\n"
         "\n"
         "Options:\n"
         "  -h, --help     show this text and end\n"
         "  -V, --version  show the version and end\n"
         "\n"
         "See toblix(1)\n";
}

// Starting from a std::string makes each + a join; two bare literals could not be added.
std::string VersionText() {
  return std::string("toblix ") + TOBLIX_VERSION + "\n";
}

}  // namespace toblix::app
