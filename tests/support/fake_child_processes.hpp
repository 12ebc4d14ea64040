// Child processes for tests: each run is recorded (program and arguments) and answered with
// the scripted outcome; a hook lets a test look at the world while the child "runs" (the
// terminal should be released then).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "base/child_process.hpp"

namespace toblix::testing {

class FakeChildProcesses : public session::ChildProcesses {
 public:
  struct Run {
    std::string program;
    std::vector<std::string> args;
  };

  session::ChildOutcome RunInForeground(const std::string& program,
                                        const std::vector<std::string>& args) override {
    runs.push_back({program, args});
    if (whileRunning) whileRunning();
    return outcome;
  }

  session::ChildOutcome outcome{true, 0};
  std::function<void()> whileRunning;
  std::vector<Run> runs;
};

}  // namespace toblix::testing
