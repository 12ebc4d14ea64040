// What the key bars say. The bars' layout (where each function key's name and label stand) is
// the session screen's; the label of each key is the feature's whose key it is, and so is the
// state slot inside it that reads "Off" while the feature runs.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>

namespace toblix::session {

// The session bar, and the bars shown while Alt or Ctrl is held.
enum class KeyBar : std::uint8_t { kSession, kAlt, kCtrl };

// When a key of the session bar is shown usable on it: always, in packet mode only, or never
// (it works only inside its feature's own mode, whose bar shows it usable).
enum class KeyUse : std::uint8_t { kAlways, kPacket, kInItsMode };

inline constexpr int kBarKeys = 10;

// The label after a function key's name on one bar, key 1 to 10.
struct KeyLabel {
  KeyBar bar;
  int key;
  std::string_view text;
  KeyUse use = KeyUse::kAlways;
};

// Three cells inside a key's label on the session bar, from offset on: "Off" while the feature
// runs, the label's own text otherwise.
struct StateSlot {
  int key;
  int offset;
  bool operator==(const StateSlot&) const = default;
};

// The labels of every bar, gathered from the features' own once.
class KeyBarLabels {
 public:
  KeyBarLabels() = default;
  explicit KeyBarLabels(std::initializer_list<std::span<const KeyLabel>> groups) {
    for (std::span<const KeyLabel> group : groups) {
      for (const KeyLabel& label : group) {
        if (label.key >= 1 && label.key <= kBarKeys) Of(label.bar, label.key) = label;
      }
    }
  }

  // The label of a key, with an empty text where no feature gave one.
  const KeyLabel& Of(KeyBar bar, int key) const {
    return labels_[static_cast<std::size_t>(bar)][static_cast<std::size_t>(key - 1)];
  }

 private:
  KeyLabel& Of(KeyBar bar, int key) {
    return labels_[static_cast<std::size_t>(bar)][static_cast<std::size_t>(key - 1)];
  }

  std::array<std::array<KeyLabel, kBarKeys>, 3> labels_{};
};

}  // namespace toblix::session
