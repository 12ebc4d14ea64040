// toblix-tncsim: a simulated multimode TNC on a pseudo-terminal, for trying Toblix without a TNC,
// for demonstrations and for the end-to-end tests. It links nothing of Toblix itself.
#include <sys/signalfd.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "tools/tncsim/byte_log.hpp"
#include "tools/tncsim/device_link.hpp"
#include "tools/tncsim/event_loop.hpp"
#include "tools/tncsim/options.hpp"
#include "tools/tncsim/pseudo_terminal.hpp"
#include "tools/tncsim/simulated_tnc.hpp"
#include "tools/tncsim/tcp_host.hpp"

namespace {

using namespace toblix::tncsim;

int Fail(const std::string& reason) {
  std::fprintf(stderr, "toblix-tncsim: %s\n", reason.c_str());
  return 1;
}

// The stop signals arrive through a descriptor, so the loop ends them in its own time and
// the link is removed on the way out.
int StopSignals() {
  sigset_t stops;
  sigemptyset(&stops);
  for (int s : {SIGTERM, SIGINT, SIGHUP, SIGUSR1, SIGUSR2})
    sigaddset(&stops, s);
  if (sigprocmask(SIG_BLOCK, &stops, nullptr) != 0) return -1;
  return signalfd(-1, &stops, SFD_NONBLOCK | SFD_CLOEXEC);
}

// The device at its link, or its path printed for a caller that reads it.
class Announcer : public DeviceAnnouncer {
 public:
  explicit Announcer(std::string linkPath) : linkPath_(std::move(linkPath)) {}
  bool Announce(const std::string& slavePath, std::string& error) override {
    if (!linkPath_.empty()) return link_.Create(linkPath_, slavePath, error);
    std::printf("%s\n", slavePath.c_str());
    std::fflush(stdout);
    return true;
  }
  void Withdraw() override { link_.Remove(); }

 private:
  std::string linkPath_;
  DeviceLink link_;
};

Behaviour BehaviourOf(const Options& options) {
  Behaviour behaviour;
  behaviour.quiet = options.quiet;
  behaviour.interval = std::chrono::milliseconds(
      std::max<long long>(1, std::llround(options.intervalSeconds * 1000.0)));
  behaviour.floodBytes = options.floodBytes;
  behaviour.seed = options.seed ? *options.seed : std::random_device{}();
  return behaviour;
}

// The far station of YAPP transfers, when one is asked for.
bool MakeYappPeer(const Options& options, SimulatedTnc& tnc, std::string& error) {
  if (!options.yappSendPath.empty() && !options.yappReceiveDir.empty()) {
    error = "--yapp-send and --yapp-receive cannot go together";
    return false;
  }
  if (!options.yappReceiveDir.empty()) {
    if (!std::filesystem::is_directory(options.yappReceiveDir)) {
      error = "no folder " + options.yappReceiveDir;
      return false;
    }
    tnc.SetYappPeer(YappPeer::Receiver(options.yappReceiveDir));
  } else if (!options.yappSendPath.empty()) {
    std::ifstream file(options.yappSendPath, std::ios::binary);
    if (!file) {
      error = "cannot read " + options.yappSendPath;
      return false;
    }
    std::string contents((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    tnc.SetYappPeer(YappPeer::Sender(
        std::filesystem::path(options.yappSendPath).filename().string(), std::move(contents)));
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  std::string error;
  if (!ParseOptions(argc, argv, options, error)) {
    std::fprintf(stderr, "toblix-tncsim: %s\nTry \"%s --help\".\n", error.c_str(), argv[0]);
    return 2;
  }
  if (options.help) {
    std::fputs(UsageText(argv[0]).c_str(), stdout);
    return 0;
  }
  std::signal(SIGPIPE, SIG_IGN);
  const int signalFd = StopSignals();
  if (signalFd < 0) return Fail("cannot watch for stop signals");

  ByteLog log;
  if (!options.logPath.empty() && !log.Open(options.logPath, error)) return Fail(error);
  SimulatedTnc tnc(BehaviourOf(options));
  if (!MakeYappPeer(options, tnc, error)) return Fail(error);
  if (options.tcpPort != 0) {
    int listener = -1;
    if (!ListenOnLoopback(options.tcpPort, listener, error)) return Fail(error);
    const int status = RunTcpLoop(listener, tnc, log, signalFd);
    close(listener);
    return status;
  }
  PseudoTerminal pty;
  if (!pty.Open(error)) return Fail(error);

  // The device is announced last, when it is ready to be opened.
  Announcer announcer(options.linkPath);
  if (!announcer.Announce(pty.SlavePath(), error)) return Fail(error);
  return RunEventLoop(pty, announcer, tnc, log, signalFd,
                      static_cast<std::size_t>(options.paceBaud / 10));
}
