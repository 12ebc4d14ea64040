// The program's version, as the title screen and --version show it.
#pragma once

namespace toblix::app {

inline constexpr char kVersion[] = "1.79";

}  // namespace toblix::app
