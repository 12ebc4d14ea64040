// A TextConsole over a scripted terminal and a virtual clock, for tests that draw.
#pragma once

#include <gtest/gtest.h>

#include "fake_terminal.hpp"
#include "screen/text_console.hpp"
#include "screen_text.hpp"
#include "virtual_clock.hpp"

namespace toblix::testing {

class ConsoleTest : public ::testing::Test {
 protected:
  VirtualClock clock;
  FakeTerminal terminal{clock};
  screen::TextConsole console{terminal, clock};

  std::string Row(int y, int x1 = 1, int x2 = 80) const {
    return RowText(console.Image(), y, x1, x2);
  }
  std::uint8_t AttrAt(int x, int y) const { return console.Image().At(x, y).attribute; }
};

}  // namespace toblix::testing
