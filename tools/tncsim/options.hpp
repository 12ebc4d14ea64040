// The command line of the simulated TNC: where its device appears, what it logs, and how
// talkative the simulated remote station is. Parsing never exits; main decides what to do.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace toblix::tncsim {

struct Options {
  std::string linkPath;          // empty: print the device path instead
  std::string logPath;           // empty: no log of received bytes
  int tcpPort = 0;               // 0: a pseudo-terminal; else a TCP port on 127.0.0.1
  bool quiet = false;            // no unprompted remote traffic
  double intervalSeconds = 8.0;  // between remote lines in converse mode
  std::uint64_t floodBytes = 0;  // 0: no flood
  std::optional<std::uint32_t> seed;
  int paceBaud = 0;            // 0: the line runs as fast as the pseudo-terminal
  std::string yappSendPath;    // the far station sends this file with YAPP
  std::string yappReceiveDir;  // the far station receives YAPP files into this folder
  bool help = false;
};

// Fills options from argv; on a fault returns false with a one-line reason in error.
bool ParseOptions(int argc, const char* const* argv, Options& options, std::string& error);

std::string UsageText(const char* program);

}  // namespace toblix::tncsim
