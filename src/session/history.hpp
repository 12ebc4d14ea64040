// The receive and transmit histories: rings of lines of up to 80 characters. A ring of N
// slots keeps the last N - 1 lines; slot `next` is never part of the history (a scroll view
// shows the line still being received or edited there). Slot arithmetic is modulo N.
#pragma once

#include <array>
#include <string_view>

#include "base/len_string.hpp"

namespace toblix::session {

using HistoryLine = LenString<80>;

template <int Slots>
class LineHistory {
 public:
  static constexpr int kSlots = Slots;

  void Store(std::string_view text) {
    lines_[static_cast<std::size_t>(next_)] = text.substr(0, HistoryLine::kCapacity);
    next_ = next_ + 1 >= Slots ? 0 : next_ + 1;
    if (next_ == 0) wrapped_ = true;
    if (wrapped_) oldest_ = oldest_ + 1 >= Slots ? 0 : oldest_ + 1;
  }
  void Clear() { *this = LineHistory(); }

  int Next() const { return next_; }
  int Oldest() const { return oldest_; }
  bool Wrapped() const { return wrapped_; }
  // How many lines the history holds.
  int Count() const { return wrapped_ ? Slots - 1 : next_; }
  const HistoryLine& Line(int slot) const { return lines_[static_cast<std::size_t>(Wrap(slot))]; }
  static constexpr int Wrap(int slot) { return ((slot % Slots) + Slots) % Slots; }

 private:
  std::array<HistoryLine, Slots> lines_{};
  int next_ = 0;
  int oldest_ = 0;
  bool wrapped_ = false;
};

using ReceiveHistory = LineHistory<401>;
using TransmitHistory = LineHistory<51>;

struct Histories {
  ReceiveHistory receive;
  TransmitHistory transmit;

  void StoreReceiveLine(std::string_view text) { receive.Store(text); }
  void StoreTransmitLine(std::string_view text) { transmit.Store(text); }
  void ClearHistories() {
    receive.Clear();
    transmit.Clear();
  }
};

}  // namespace toblix::session
