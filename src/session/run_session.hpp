// One terminal session, from choosing a mode on the main menu to leaving it with Alt-X or
// Esc: opens the port, enters the mode, runs the session loop, leaves the mode, drains the
// TNC's answer and closes the port. The caller draws the main menu again afterwards.
#pragma once

#include "session/session_feature.hpp"
#include "session/session_services.hpp"

namespace toblix::session {

// Each of features makes one feature of the session after it has started.
void RunSession(SessionServices& services, const FeatureFactories& features = kNoFeatures);

}  // namespace toblix::session
