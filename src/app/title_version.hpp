// The version the title screen shows, part of its fixed design. What --version prints is the
// release's version, set once in the build (TOBLIX_VERSION).
#pragma once

namespace toblix::app {

inline constexpr char kTitleVersion[] = "1.79";

}  // namespace toblix::app
