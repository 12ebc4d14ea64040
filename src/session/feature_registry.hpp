// How a feature plugs into a session. A feature owns one FeaturePlug and adds through it what
// it brings: the actions of its keys, its tap on the received bytes, the work it does on a pass
// with no key waiting, its hook on the loop's idle passes with the time it next needs one, an
// editor that takes the keyboard, the key-bar slot it marks while it runs, and what it offers
// other features through an interface of its own. Destroying the plug takes all of it out
// again, so a feature that is gone leaves nothing behind. The session core asks the registry and
// never knows which feature answers; the rules of each key (in which modes it acts) stay in the
// dispatcher's table.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "base/time_source.hpp"
#include "session/keyboard_window.hpp"
#include "session/session_screen.hpp"

namespace toblix::session {

class FeatureRegistry;

class FeaturePlug {
 public:
  using Running = std::function<bool()>;

  explicit FeaturePlug(FeatureRegistry& registry);
  FeaturePlug(const FeaturePlug&) = delete;
  FeaturePlug& operator=(const FeaturePlug&) = delete;
  ~FeaturePlug();

  // The action of the keys whose dispatch codes run from first to last; it gets the code.
  void OnKeys(std::uint8_t first, std::uint8_t last, std::function<void(std::uint8_t)> action);
  void OnKey(std::uint8_t code, std::function<void()> action);
  // An editor of the feature's that takes the keyboard from the transmit window while it says
  // so; it must outlive the plug.
  void TakesKeyboard(KeyboardTakeover& editor);
  // A tap and a pump are looked at for every received byte, so each is on while a flag of its
  // feature (which must outlive the plug) is set, rather than while a call says so.
  void TapsReceivedBytes(const bool& running, std::function<void(std::uint8_t)> take);
  // A pump returns whether it has more to go; keys wait meanwhile, and it looks for the one
  // that stops it itself.
  void Pumps(const bool& running, std::function<bool()> pump);
  // wanted says whether the feature needs the idle passes at all; untilDue gives the time
  // until the next one it needs.
  void OnIdle(Running wanted, std::function<void()> idle, std::function<Millis()> untilDue);
  void MarksSlotWhileRunning(StateSlot slot, Running running);
  // Offers what other features may ask of this one, as the interface they know it by.
  template <class Interface>
  void Offers(Interface& implementation);

 private:
  FeatureRegistry& registry_;
};

class FeatureRegistry {
 public:
  FeatureRegistry() = default;
  FeatureRegistry(const FeatureRegistry&) = delete;
  FeatureRegistry& operator=(const FeatureRegistry&) = delete;

  // Runs the action a feature gave the key's dispatch code; returns whether there was one.
  bool RunKey(std::uint8_t code) const;
  // The feature's editor that has the keyboard now, or nullptr while the transmit window has it.
  KeyboardTakeover* TakenKeyboard() const;
  // Hands a received byte to every running tap; returns whether any ran (a fault box of
  // theirs may have moved the cursor). Each returns with the receive window current.
  bool FeedByte(std::uint8_t b) const;
  // Whether any tap is running.
  bool Tapping() const;
  // Whether a feature has work for the passes with no key waiting, and that work; Pump returns
  // whether any of it has more to go.
  bool Pumping() const;
  bool Pump() const;
  // The idle passes' hooks, and the time until the next of them is due (nullopt: none asked).
  void Idle() const;
  std::optional<Millis> NextIdleTimeout() const;
  // Marks the slot of every running feature on the key bar.
  void MarkRunningSlots(screen::TextConsole& console, const config::Settings& settings,
                        const KeyBarLabels& labels) const;
  // The feature offering Interface (the one plugged in last, should two), or nullptr while none
  // does.
  template <class Interface>
  Interface* Find() const;

 private:
  friend class FeaturePlug;
  using Running = FeaturePlug::Running;
  struct Keys {
    const FeaturePlug* owner;
    std::uint8_t first;
    std::uint8_t last;
    std::function<void(std::uint8_t)> action;
  };
  struct Takeover {
    const FeaturePlug* owner;
    KeyboardTakeover* editor;
  };
  struct Tap {
    const FeaturePlug* owner;
    const bool* running;
    std::function<void(std::uint8_t)> take;
  };
  struct Work {
    const FeaturePlug* owner;
    const bool* running;
    std::function<bool()> run;
  };
  struct IdleHook {
    const FeaturePlug* owner;
    Running wanted;
    std::function<void()> run;
    std::function<Millis()> untilDue;
  };
  struct Slot {
    const FeaturePlug* owner;
    StateSlot slot;
    Running running;
  };
  struct Offer {
    const FeaturePlug* owner;
    const void* interface;  // the address of TagOf<Interface>
    void* implementation;
  };
  template <class Interface>
  static constexpr char TagOf = 0;
  void Remove(const FeaturePlug* owner);

  std::vector<Keys> keys_;
  std::vector<Takeover> takeovers_;
  std::vector<Tap> taps_;
  std::vector<Work> pumps_;
  std::vector<IdleHook> idle_;
  std::vector<Slot> slots_;
  std::vector<Offer> offers_;
};

template <class Interface>
void FeaturePlug::Offers(Interface& implementation) {
  registry_.offers_.push_back(
      {this, &FeatureRegistry::TagOf<Interface>, static_cast<void*>(&implementation)});
}

template <class Interface>
Interface* FeatureRegistry::Find() const {
  for (auto offer = offers_.rbegin(); offer != offers_.rend(); ++offer) {
    if (offer->interface == &TagOf<Interface>) {
      return static_cast<Interface*>(offer->implementation);
    }
  }
  return nullptr;
}

}  // namespace toblix::session
