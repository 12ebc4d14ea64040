// The shell escape (Ctrl-O): the terminal goes to the command interpreter until it ends, and
// the session's screen comes back exactly as it was. The session stays open meanwhile: the
// receive thread keeps filling the ring, and what the TNC sent is shown once the loop turns.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "base/child_process.hpp"
#include "base/terminal.hpp"
#include "session/session_feature.hpp"

namespace toblix::session {

// Reads an environment variable; nullopt when it is not set.
using EnvironmentLookup = std::function<std::optional<std::string>(const std::string& name)>;

// The interpreter to run: COMSPEC, else SHELL, else /bin/sh; an empty value counts as unset.
std::string CommandInterpreter(const EnvironmentLookup& environment);

struct ShellServices {
  ChildProcesses& children;
  screen::Terminal& terminal;
  EnvironmentLookup environment;
};

class DosShell : public SessionFeature {
 public:
  DosShell(SessionContext& context, ShellServices services);
  DosShell(const DosShell&) = delete;
  DosShell& operator=(const DosShell&) = delete;

  // Returns with the transmit window current and the cursor at the TransmitCursor.
  void RunDosShell();

 private:
  void ReportNotStarted();

  SessionContext& context_;
  ShellServices services_;
  FeaturePlug plug_;
};

}  // namespace toblix::session
