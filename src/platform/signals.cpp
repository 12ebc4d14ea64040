// Signal dispositions set once at start-up, before any thread exists, so every thread shares
// them.
#include "platform/signals.hpp"

#include <csignal>

namespace toblix::platform {

void IgnoreWriteFaultSignals() {
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
}

}  // namespace toblix::platform
