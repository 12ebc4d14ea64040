// The shared cursor rules. Positions are 1-based; a position past the end of the text counts
// as part of the last word, as a fill cell does.
#include "session/line_edit.hpp"

namespace toblix::session::line_edit {
namespace {

bool BlankAt(std::string_view text, int pos) {
  return Within(text, pos) && text[static_cast<std::size_t>(pos - 1)] == kBlank;
}

int Clamped(std::string_view text, int pos) {
  return std::clamp(pos, 1, End(text));
}

}  // namespace

std::string_view Unpadded(std::string_view cells, char fill) {
  return cells.substr(0, std::min(cells.find(fill), cells.size()));
}

std::string_view Kept(std::string_view cells, char fill) {
  const std::size_t last = cells.find_last_not_of(fill);
  return cells.substr(0, last == std::string_view::npos ? 0 : last + 1);
}

int End(std::string_view text) {
  return static_cast<int>(text.size()) + 1;
}

bool Within(std::string_view text, int pos) {
  return pos >= 1 && pos < End(text);
}

int WordLeft(std::string_view text, int pos) {
  pos = std::max(Clamped(text, pos) - 2, 1);
  while (pos > 1 && !BlankAt(text, pos))
    --pos;
  return pos > 1 ? pos + 1 : pos;
}

int PastNextBlank(std::string_view text, int pos) {
  pos = Clamped(text, pos);
  while (Within(text, pos) && !BlankAt(text, pos))
    ++pos;
  return Within(text, pos) ? pos + 1 : pos;
}

int WordRight(std::string_view text, int pos) {
  pos = Clamped(text, pos);
  return PastNextBlank(text, pos < End(text) - 1 ? pos + 2 : pos);
}

}  // namespace toblix::session::line_edit
