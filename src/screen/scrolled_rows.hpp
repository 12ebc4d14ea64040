// Finds where a new picture is the old one moved up by a row, as when a line arrives at the
// bottom of a full window, so the terminal layer can shift what the terminal already shows
// instead of writing every moved row again. Rows here are 0-based.
#pragma once

#include <optional>

#include "base/screen_image.hpp"

namespace toblix::screen {

// Rows top..bottom of a block that moved up: rows top..bottom-1 of `now` are rows
// top+1..bottom of `was`, and row bottom is the one left to draw. Found only where at least
// two moved rows really changed; the block with the most such rows wins.
struct ScrolledRows {
  int top = 0;
  int bottom = 0;
  bool operator==(const ScrolledRows&) const = default;
};

std::optional<ScrolledRows> FindScrolledUp(const ScreenImage& was, const ScreenImage& now);

}  // namespace toblix::screen
