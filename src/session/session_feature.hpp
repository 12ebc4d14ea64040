// A feature of a terminal session: an object made when the session starts, once the session's
// own state is fresh. What it adds to the session (its keys, its tap on received bytes, its
// idle work, its key-bar slot) goes in through a FeaturePlug it owns, and comes out with it;
// its destructor is its teardown and gives back what it opened (flushes and closes a file,
// closes the printer, drops its box from the box stack). Features are destroyed,
// in reverse order of making, on every way out of the session: leaving with Esc or Alt-X, an
// error, and a signal that ends the program (the session unwinds).
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "session/feature_registry.hpp"
#include "session/history.hpp"
#include "session/session_screen.hpp"
#include "session/session_services.hpp"
#include "session/session_state.hpp"
#include "session/transmit_editor.hpp"

namespace toblix::session {

// What a feature may work with, for the length of one session.
struct SessionContext {
  SessionServices& services;
  SessionState& state;
  Histories& histories;
  SessionScreen& screen;
  TransmitEditor& editor;
  FeatureRegistry& registry;
};

class SessionFeature {
 public:
  virtual ~SessionFeature() = default;
};

// Makes one feature for a session; the composition root holds one per feature, capturing the
// platform services and the long-lived state the feature needs.
using FeatureFactory = std::function<std::unique_ptr<SessionFeature>(SessionContext&)>;
using FeatureFactories = std::vector<FeatureFactory>;
inline const FeatureFactories kNoFeatures;

}  // namespace toblix::session
