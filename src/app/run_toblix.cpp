// RunToblix lives apart from App so that a program that gives App its own session runner (the
// tests) does not have to link the terminal session.
#include "app/app.hpp"
#include "session/run_session.hpp"

namespace toblix::app {

ExitReport RunToblix(const Platform& platform) {
  App app(platform, session::RunSession);
  return app.Run();
}

}  // namespace toblix::app
