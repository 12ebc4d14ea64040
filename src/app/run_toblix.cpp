// The composition root: the one place where the program is put together. The platform objects
// come in from main; here the App is made and each session's features are listed, each with
// what it needs captured. RunToblix lives apart from App so that a program that gives App its
// own session runner (the tests) does not have to link the features.
#include "app/app.hpp"
#include "buffers/message_buffers.hpp"
#include "clock/clock_feature.hpp"
#include "help/help_screens.hpp"
#include "printer/printer_echo.hpp"
#include "scrollback/scroll_modes.hpp"
#include "session/run_session.hpp"
#include "shell/dos_shell.hpp"
#include "transfer/disk_fault_box.hpp"
#include "transfer/transfer_features.hpp"
#include "type_ahead/type_ahead.hpp"

namespace toblix::app {

namespace {

// Every feature of a terminal session, in the order they are made.
session::FeatureFactories SessionFeatures(const Platform& platform,
                                          buffers::BufferSequence& sequence) {
  session::FeatureFactories features;
  features.push_back([](session::SessionContext& context) {
    return std::make_unique<session::ClockFeature>(context);
  });
  features.push_back([](session::SessionContext& context) {
    return std::make_unique<help::SessionHelp>(context);
  });
  features.push_back([](session::SessionContext& context) {
    return std::make_unique<session::ScrollModes>(context);
  });
  if (platform.printer != nullptr) {
    features.push_back([&printer = *platform.printer](session::SessionContext& context) {
      return std::make_unique<printer::PrinterEcho>(context, printer);
    });
  }
  features.push_back(transfer::AsciiTransferFeature(platform.files));
  features.push_back(transfer::BinaryTransferFeature(platform.files));
  if (platform.children != nullptr) {
    const session::ShellServices shell{*platform.children, platform.terminal, platform.environment};
    features.push_back([shell](session::SessionContext& context) {
      return std::make_unique<session::DosShell>(context, shell);
    });
  }
  features.push_back([](session::SessionContext& context) {
    return std::make_unique<session::TypeAhead>(context);
  });
  features.push_back([&files = platform.files, &sequence](session::SessionContext& context) {
    return std::make_unique<buffers::MessageBuffers>(
        context, files, sequence, [&context](int code) {
          const session::SessionServices& services = context.services;
          transfer::CloseCaptureOnRequest(
              context,
              transfer::DiskFaultBox(services.console, services.windows, services.settings, code));
        });
  });
  return features;
}

}  // namespace

ExitReport RunToblix(const Platform& platform) {
  // The buffer line-up lasts from one set-up to the next, across sessions.
  buffers::BufferSequence sequence;
  const session::FeatureFactories features = SessionFeatures(platform, sequence);
  App app(platform, [&features](session::SessionServices& services) {
    session::RunSession(services, features);
  });
  return app.Run();
}

}  // namespace toblix::app
