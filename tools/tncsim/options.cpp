// Command-line parsing for toblix-tncsim. Every option that takes a value accepts it as the next
// argument or after "="; numbers are checked whole, so "--interval 5x" is a fault.
#include "tools/tncsim/options.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>
#include <utility>

namespace toblix::tncsim {
namespace {

// Reads the whole text as a decimal number, or fails. from_chars skips no blanks and takes no sign
// for an unsigned type, so " 5", "+5" and "-5" all fail, as does a number too large for 64 bits.
// The ptr == end test turns down trailing characters: "5x" parses as 5 but stops at the x. In that
// case value has already been changed, so callers must not use it after a false return.
bool ParseUnsigned(std::string_view text, std::uint64_t& value) {
  const auto* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc{} && ptr == end && !text.empty();
}

// A byte count with an optional K or M suffix (binary multiples), as benchmarks like to say.
bool ParseByteCount(std::string_view text, std::uint64_t& value) {
  std::uint64_t multiplier = 1;
  // At most one suffix letter is taken off, so "64K" gives 64 * 1024 = 65536, while "1KM" leaves
  // "1K" and fails below. A bare "K" leaves an empty text, which fails too.
  if (!text.empty() && (text.back() == 'K' || text.back() == 'k')) multiplier = 1024;
  if (!text.empty() && (text.back() == 'M' || text.back() == 'm')) multiplier = 1024 * 1024;
  if (multiplier != 1) text.remove_suffix(1);
  if (!ParseUnsigned(text, value)) return false;
  // Tested by division before the multiplication, because an unsigned product would wrap round
  // silently to a small count. With M the largest number that passes is 17592186044415.
  if (value > UINT64_MAX / multiplier) return false;
  value *= multiplier;
  return true;
}

// Takes a std::string and not a view because strtod needs the terminating null. Fractions and
// exponents are accepted, so "0.5" and "1e1" both work.
bool ParseSeconds(const std::string& text, double& value) {
  char* end = nullptr;
  value = std::strtod(text.c_str(), &end);
  // strtod also reads "inf" and "nan", which isfinite turns down. The range is above zero up to
  // one day, which keeps the later conversion to milliseconds well within range.
  return !text.empty() && end == text.c_str() + text.size() && std::isfinite(value) &&
         value > 0.0 && value <= 86400.0;
}

// Returns false every time, so a caller can set the reason and give up in one return statement.
bool Fail(std::string& error, std::string reason) {
  error = std::move(reason);
  return false;
}

}  // namespace

// Goes through the arguments once from left to right, writing each value into options as it is
// accepted; a repeated option overrides the earlier one. The first fault ends the parse with its
// reason in error, and options may then be partly filled in.
bool ParseOptions(int argc, const char* const* argv, Options& options, std::string& error) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    std::string value;
    bool hasValue = false;
    // Only the first "=" splits, so "--log=a=b" gives the value "a=b". An argument without the
    // leading "--" is left whole.
    if (auto eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
      // Copied out before arg is cut back to the bare option name, which the comparisons and
      // messages below use.
      value = arg.substr(eq + 1);
      arg.resize(eq);
      hasValue = true;
    }
    // Fetches the value only for options that want one. Taking it from the next argument moves i
    // forward, so the loop does not then read that value as an option.
    auto takeValue = [&]() {
      if (hasValue) return true;
      if (i + 1 >= argc) return Fail(error, arg + " needs a value");
      value = argv[++i];
      return true;
    };
    if (arg == "-h" || arg == "--help") {
      // Parsing goes on after this, so a faulty argument later on is still reported instead of the
      // help.
      options.help = true;
    } else if (arg == "--quiet") {
      options.quiet = true;
    } else if (arg == "--link") {
      if (!takeValue()) return false;
      // An empty path means "print the device path" to the caller, so "--link=" is refused rather
      // than quietly taken that way.
      if (value.empty()) return Fail(error, "--link needs a path");
      options.linkPath = value;
    } else if (arg == "--log") {
      if (!takeValue()) return false;
      if (value.empty()) return Fail(error, "--log needs a file name");
      options.logPath = value;
    } else if (arg == "--tcp") {
      if (!takeValue()) return false;
      std::uint64_t port = 0;
      // Port 0 is refused because the caller reads a tcpPort of 0 as no TCP at all.
      if (!ParseUnsigned(value, port) || port < 1 || port > 65535) {
        return Fail(error, "--tcp wants a port number from 1 to 65535, not \"" + value + "\"");
      }
      options.tcpPort = static_cast<int>(port);
    } else if (arg == "--interval") {
      if (!takeValue()) return false;
      if (!ParseSeconds(value, options.intervalSeconds)) {
        return Fail(error, "--interval wants a number of seconds above 0, not \"" + value + "\"");
      }
    } else if (arg == "--flood") {
      if (!takeValue()) return false;
      if (!ParseByteCount(value, options.floodBytes)) {
        return Fail(error, "--flood wants a byte count, not \"" + value + "\"");
      }
    } else if (arg == "--seed") {
      if (!takeValue()) return false;
      std::uint64_t seed = 0;
      // Zero is a valid seed, distinct from no seed given, which makes the caller draw a random
      // one.
      if (!ParseUnsigned(value, seed) || seed > UINT32_MAX) {
        return Fail(error, "--seed wants a number from 0 to 4294967295, not \"" + value + "\"");
      }
      options.seed = static_cast<std::uint32_t>(seed);
    } else if (arg == "--pace") {
      if (!takeValue()) return false;
      std::uint64_t baud = 0;
      // The caller divides the rate by ten to get bytes a second, so 1200 baud becomes 120. Below
      // 10 the result would be 0, which the event loop takes as an unpaced line.
      if (!ParseUnsigned(value, baud) || baud < 10 || baud > 10'000'000) {
        return Fail(error, "--pace wants a baud rate from 10 to 10000000, not \"" + value + "\"");
      }
      options.paceBaud = static_cast<int>(baud);
    } else if (arg == "--yapp-send") {
      if (!takeValue()) return false;
      if (value.empty()) return Fail(error, "--yapp-send needs a file name");
      options.yappSendPath = value;
    } else if (arg == "--yapp-receive") {
      if (!takeValue()) return false;
      if (value.empty()) return Fail(error, "--yapp-receive needs a folder");
      options.yappReceiveDir = value;
    } else {
      return Fail(error, "unknown option \"" + arg + "\"");
    }
  }
  // A network connection has no baud rate of its own to keep to.
  if (options.paceBaud != 0 && options.tcpPort != 0) {
    // Tested after the loop, so the clash is found whichever of the two options comes first.
    return Fail(error, "--pace paces the pseudo-terminal only, not --tcp");
  }
  return true;
}

std::string UsageText(const char* program) {
  std::string usage = "Usage: ";
  usage += program;
  // The raw string starts with a blank so that "[OPTIONS]" stands apart from the program name.
  // Quotes and line breaks in it are printed as they stand, but a closing parenthesis directly
  // followed by a double quote would end it.
  usage += R"( [OPTIONS]
A simulated multimode TNC on a pseudo-terminal. Prints the device path (one line),
or links it where --link says, and runs until SIGTERM, SIGINT or SIGHUP. SIGUSR1
pulls the device out (the host sees a hang-up, the link goes) and SIGUSR2 plugs a new
one in at the same link (or prints its path again), as a USB adapter would.

Options:
  --link PATH       make PATH a symbolic link to the device (a stale link is replaced;
                    the link is removed on exit) instead of printing the path
  --log FILE        append every byte received from the host, raw, to FILE
  --tcp PORT        serve the TNC on TCP port PORT of 127.0.0.1 (one host at a time, a
                    raw byte stream, as TOBLIX_COM1=tcp://127.0.0.1:PORT reaches it)
                    instead of on a pseudo-terminal; a host disconnecting counts as the
                    device being closed, and SIGUSR1 drops the host's connection
  --quiet           no unprompted remote traffic: only echo and answers
  --interval SECS   seconds between remote-station lines in converse mode (default 8)
  --flood BYTES     once a session starts (first CR received), send BYTES bytes of
                    numbered text lines as fast as the host takes them, then go quiet;
                    echo and answers are held back until the flood has gone out.
                    Lines are 64 bytes, "NNNNNNNN text" + CR LF, numbered from 1; only
                    the last may be shorter. A K or M suffix means KiB or MiB
  --seed N          seed for the remote station's choice of words (default: random)
  --pace BAUD       pass bytes no faster than a serial line at BAUD would (ten bits a
                    byte, each way), as a TNC on a slow port does; the host is held back
                    as the line fills
  --yapp-send FILE  in transparent mode the far station sends FILE with YAPP (once per
                    transparent mode, under the last part of its name)
  --yapp-receive DIR
                    in transparent mode the far station receives YAPP files into DIR,
                    each stored under the last part of its header name once it is whole
  -h, --help        show this text

Behaviour:
  Command mode ("cmd:" prompt, input echoed, CR answered with CR LF) takes:
    m on, Mon off      monitor on or off
    packet amtor ascii gtor navtex rtty baudot pactor pt cw morse
                       switch mode; every mode but packet then goes to converse mode
    conv, k            converse mode
    c CALL             connect to CALL and go to converse mode
    d                  disconnect
    t                  transparent mode (three Ctrl-C in a row leave it; with a YAPP
                       station, only after half a second without a byte)
    DA yymmddhhmmss    set the clock      day   show the date and time
    help               list the commands  anything else: "?bad"
  Converse mode: a remote station sends a line now and then and answers each line it
  gets; outside packet mode every character is echoed as it arrives. Ctrl-C returns to
  command mode; an "x" straight after Ctrl-C is taken as a command of its own.
  When the host closes the device, the TNC drops back to command mode, discards what
  the host did not read, and clears the exclusive-use flag the host may have set.

See toblix-tncsim(1)
)";
  return usage;
}

}  // namespace toblix::tncsim
