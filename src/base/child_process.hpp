// Running another program on Toblix's terminal and waiting for it (the shell escape). The
// platform layer runs it as the terminal's foreground job with none of Toblix's descriptors
// beyond 0, 1 and 2 and the signal dispositions a shell expects; the caller hands the terminal
// over before and takes it back after.
#pragma once

#include <string>
#include <vector>

namespace toblix::session {

struct ChildOutcome {
  bool started = false;  // false: the program could not be started (missing, not executable)
  int status = 0;        // its exit status when it ran (128 + n when ended by signal n)
};

class ChildProcesses {
 public:
  virtual ~ChildProcesses() = default;
  // Runs program directly (no shell command string) with args, and waits for it to end.
  virtual ChildOutcome RunInForeground(const std::string& program,
                                       const std::vector<std::string>& args) = 0;
};

}  // namespace toblix::session
