// What the program needs of the real terminal: show a cell image, deliver keys as PC key
// codes, report the shift and lock state, sound a tone. Implemented in the platform layer
// and by scripted fakes in tests.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/screen_image.hpp"
#include "base/time_source.hpp"

namespace toblix::screen {

// A key as the PC keyboard BIOS gives it: code is the character, or 0 for an extended key
// whose scan code is then in scan.
struct PcKey {
  std::uint8_t code = 0;
  std::uint8_t scan = 0;
  bool operator==(const PcKey&) const = default;
};

struct ShiftFlags {
  bool alt = false;
  bool ctrl = false;
  bool capsLock = false;
  bool numLock = false;
  bool scrollLock = false;
  bool operator==(const ShiftFlags&) const = default;
};

// Thrown by the console's waits once the terminal has seen a signal that ends the program. It
// is not a std::exception, so no handler for ordinary faults takes it by mistake; the program
// catches it at the top, after the unwinding has torn down every feature on the way.
struct TerminationRequested {
  int signal = 0;
};

enum class WaitFor : std::uint8_t {
  kKeyOrWake,  // return as soon as a key is ready or another thread wakes the loop
  kWakeOnly,   // keys that arrive are kept for later; only a wake-up or the time-out return
  // The whole time-out passes, even once the program is to end: a pause a device needs on
  // the way out (a TNC's guard time). Keys are kept for later.
  kTimeOnly,
};

class Terminal {
 public:
  virtual ~Terminal() = default;

  // Brings the terminal to show image and cursor, writing only what changed since the last
  // call. Cheap when nothing changed.
  virtual void Present(const ScreenImage& image, const CursorState& cursor) = 0;

  // A key already decoded, without reading the device; nullopt when none is ready.
  virtual std::optional<PcKey> TakeKey() = 0;

  // Blocks until the condition of `what` holds or `timeout` passes (nullopt: no limit).
  // Reads and decodes whatever the keyboard sent meanwhile.
  virtual void Wait(std::optional<Millis> timeout, WaitFor what) = 0;

  virtual ShiftFlags ShiftState() = 0;
  // Whether ShiftState can see Alt and Ctrl being held (only on a local console).
  virtual bool SeesModifiers() const = 0;

  virtual void StartTone(int hz) = 0;
  virtual void StopTone() = 0;
  // A short beep that does not hold the caller up (the BEL character).
  virtual void Bell() = 0;

  // False when the terminal shows no colours (or the user asked for none).
  virtual bool HasColour() const = 0;

  // Hands the real terminal to another program: its normal modes back, as on exit. Keys typed
  // until Reclaim belong to that program, not to Toblix.
  virtual void Release() {}
  // Takes the terminal again after Release; the next Present draws the whole cell image.
  virtual void Reclaim() {}
  // Writes plain text on the released terminal, where the other program's output will follow
  // (a notice before it starts); nothing while the terminal is Toblix's.
  virtual void WriteReleased(std::string_view /*text*/) {}

  // The signal that asked the program to end, once one has. The console then unwinds whatever
  // runs (TerminationRequested), so every feature gives back what it holds on the way out.
  virtual std::optional<int> TerminationSignal() const { return std::nullopt; }
};

}  // namespace toblix::screen
