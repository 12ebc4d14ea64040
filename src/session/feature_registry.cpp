/*
 * Keeps what features register in one list per kind, and answers the session by walking those
 * lists in registration order. A plug's methods append entries tagged with the plug's own address,
 * and its destructor erases them by that address. Callbacks run in the middle of a walk, so they
 * must not add entries or destroy a plug.
 */
#include "session/feature_registry.hpp"

#include <algorithm>
#include <utility>

#include "base/line_path.hpp"

namespace toblix::session {

// The first matching range wins: if one plug gave 10 to 20 and a later one 15, code 15 runs the
// earlier action.
bool FeatureRegistry::RunKey(std::uint8_t code) const {
  for (const Keys& keys : keys_) {
    if (code >= keys.first && code <= keys.last) {
      keys.action(code);
      return true;
    }
  }
  return false;
}

KeyboardTakeover* FeatureRegistry::TakenKeyboard() const {
  for (const Takeover& takeover : takeovers_) {
    if (takeover.editor->HasKeyboard()) return takeover.editor;
  }
  return nullptr;
}

bool FeatureRegistry::FeedByte(std::uint8_t b) const {
  bool fed = false;
  for (const Tap& tap : taps_) {
    // The flag is read when its turn comes, so a tap that an earlier one switches off during this
    // byte is skipped.
    if (*tap.running) {
      tap.take(b);
      fed = true;
    }
  }
  return fed;
}

TOBLIX_LINE_PATH bool FeatureRegistry::Tapping() const {
  return std::ranges::any_of(taps_, [](const Tap& tap) { return *tap.running; });
}

TOBLIX_LINE_PATH bool FeatureRegistry::Pumping() const {
  return std::ranges::any_of(pumps_, [](const Work& work) { return *work.running; });
}

bool FeatureRegistry::Pump() const {
  bool more = false;
  for (const Work& work : pumps_) {
    // The |= has no short circuit: a pump with more to go doesn't keep the later ones from their
    // turn.
    if (*work.running) more |= work.run();
  }
  return more;
}

TOBLIX_LINE_PATH void FeatureRegistry::Idle() const {
  for (const IdleHook& hook : idle_) {
    if (hook.wanted()) hook.run();
  }
}

TOBLIX_LINE_PATH std::optional<Millis> FeatureRegistry::NextIdleTimeout() const {
  std::optional<Millis> next;
  for (const IdleHook& hook : idle_) {
    if (!hook.wanted()) continue;
    const Millis due = hook.untilDue();
    // Hooks due in 500 and 200 give 200; the result stays empty only if no hook is wanted.
    next = next ? std::min(*next, due) : due;
  }
  return next;
}

void FeatureRegistry::MarkRunningSlots(screen::TextConsole& console,
                                       const config::Settings& settings,
                                       const KeyBarLabels& labels) const {
  for (const Slot& slot : slots_) {
    if (slot.running()) MarkStateSlot(console, settings, labels, slot.slot, true);
  }
}

void FeatureRegistry::Remove(const FeaturePlug* owner) {
  // Generic over the entry types, so each needs an owner member. Erasing keeps the order of the
  // rest, on which RunKey's first match depends.
  const auto owned = [owner](const auto& entry) { return entry.owner == owner; };
  std::erase_if(keys_, owned);
  std::erase_if(takeovers_, owned);
  std::erase_if(taps_, owned);
  std::erase_if(pumps_, owned);
  std::erase_if(idle_, owned);
  std::erase_if(slots_, owned);
  std::erase_if(offers_, owned);
}

FeaturePlug::FeaturePlug(FeatureRegistry& registry) : registry_(registry) {}

FeaturePlug::~FeaturePlug() {
  // The registry must therefore outlive its plugs.
  registry_.Remove(this);
}

void FeaturePlug::OnKeys(std::uint8_t first, std::uint8_t last,
                         std::function<void(std::uint8_t)> action) {
  registry_.keys_.push_back({this, first, last, std::move(action)});
}

void FeaturePlug::OnKey(std::uint8_t code, std::function<void()> action) {
  OnKeys(code, code, [action = std::move(action)](std::uint8_t) { action(); });
}

void FeaturePlug::TakesKeyboard(KeyboardTakeover& editor) {
  registry_.takeovers_.push_back({this, &editor});
}

void FeaturePlug::TapsReceivedBytes(const bool& running, std::function<void(std::uint8_t)> take) {
  // Stores the flag's address, not its value, so later changes are seen without registering again.
  registry_.taps_.push_back({this, &running, std::move(take)});
}

void FeaturePlug::Pumps(const bool& running, std::function<bool()> pump) {
  registry_.pumps_.push_back({this, &running, std::move(pump)});
}

void FeaturePlug::OnIdle(Running wanted, std::function<void()> idle,
                         std::function<Millis()> untilDue) {
  registry_.idle_.push_back({this, std::move(wanted), std::move(idle), std::move(untilDue)});
}

void FeaturePlug::MarksSlotWhileRunning(StateSlot slot, Running running) {
  registry_.slots_.push_back({this, slot, std::move(running)});
}

}  // namespace toblix::session
