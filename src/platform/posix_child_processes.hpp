// Running another program on Toblix's terminal on Linux: fork and exec, with the child made
// the terminal's foreground job when Toblix itself is, and a wait until it ends.
#pragma once

#include <string>
#include <vector>

#include "base/child_process.hpp"

namespace toblix::platform {

class PosixChildProcesses : public session::ChildProcesses {
 public:
  // The program is looked for along PATH when its name has no slash. The child starts with
  // every signal at its default action and unblocked, and with no descriptor open beyond 0, 1
  // and 2. A child that stops (Ctrl-Z with nothing to take the terminal over) is continued:
  // Toblix can only go on once it has ended.
  session::ChildOutcome RunInForeground(const std::string& program,
                                        const std::vector<std::string>& args) override;
};

}  // namespace toblix::platform
