/*
 * Feeds standard input to the key decoder and answers which modifiers and locks are down, from the
 * console's ioctls or from the terminal's own reports. Read sets the decoder's clock at the newest
 * bytes and TellTime moves it on, which lets a pending sequence time out. Once the decoder has
 * seen the terminal's answer, Read sets protocol_, without which PushFlags gives nothing; pushed_
 * then makes pushes and pops alternate.
 */
#include "platform/terminal_input.hpp"

#include <linux/kd.h>
#include <linux/keyboard.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "base/line_path.hpp"
#include "platform/keyboard_protocol.hpp"

namespace toblix::platform {
namespace {

constexpr unsigned char kTiocLinuxShiftState = 6;
constexpr std::size_t kReadChunk = 256;

}  // namespace

TerminalInput::ReadResult TerminalInput::Read(Millis now) {
  char buffer[kReadChunk];
  const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
  if (n > 0) {
    decoder_.Feed(std::string_view{buffer, static_cast<std::size_t>(n)}, ReadHeldModifiers());
    decoderTime_ = now;  // the silence after these bytes starts now, not before the wait
    // Told once: protocol_ stays set, so later answers come back as kKeys.
    if (!console_ && !protocol_ &&
        decoder_.KeyboardProtocolAnswer() == KeyDecoder::ProtocolAnswer::kSupported) {
      protocol_ = true;
      return ReadResult::kProtocolFound;
    }
  } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
    return ReadResult::kHungUp;
  }
  return ReadResult::kKeys;
}

TOBLIX_LINE_PATH void TerminalInput::TellTime(Millis now) {
  // Only the time since the last bytes or call is added, so none counts twice: told at 100 and at
  // 130, the decoder gets 30.
  decoder_.Elapse(now - decoderTime_);
  decoderTime_ = now;
}

HeldModifiers TerminalInput::ReadHeldModifiers() const {
  if (!console_) return {};
  // The kernel takes the request from this byte and writes the shift state over it.
  char state = static_cast<char>(kTiocLinuxShiftState);
  if (ioctl(STDIN_FILENO, TIOCLINUX, &state) != 0) return {};
  const auto bits = static_cast<unsigned char>(state);
  // KG_SHIFT is 0, KG_SHIFTL 4 and KG_SHIFTR 5, so the mask for Shift is 0x31.
  auto held = [bits](int a, int b, int c) {
    return (bits & ((1u << a) | (1u << b) | (1u << c))) != 0;
  };
  // AltGr has its own bit, KG_ALTGR, and does not count as Alt here.
  return {true, held(KG_SHIFT, KG_SHIFTL, KG_SHIFTR), held(KG_CTRL, KG_CTRLL, KG_CTRLR),
          (bits & (1u << KG_ALT)) != 0};
}

// Only once the terminal has said it took the flags that report modifier keys and releases:
// one that took fewer would leave a modifier seen held for ever.
TOBLIX_LINE_PATH bool TerminalInput::ModifiersReported() const {
  const std::optional<unsigned> flags = decoder_.KeyboardProtocolFlags();
  return pushed_ && flags &&
         (*flags & keyboard_protocol::kModifierFlags) == keyboard_protocol::kModifierFlags;
}

screen::ShiftFlags TerminalInput::ShiftState() const {
  if (ModifiersReported()) return decoder_.ReportedShiftState();
  screen::ShiftFlags flags;
  if (!console_) return flags;
  const HeldModifiers held = ReadHeldModifiers();
  flags.alt = held.alt;
  flags.ctrl = held.ctrl;
  char locks = 0;
  if (ioctl(STDIN_FILENO, KDGKBLED, &locks) == 0) {
    flags.capsLock = (locks & LED_CAP) != 0;
    flags.numLock = (locks & LED_NUM) != 0;
    flags.scrollLock = (locks & LED_SCR) != 0;
  }
  return flags;
}

TOBLIX_LINE_PATH bool TerminalInput::PushFlags(std::string& out) {
  if (!protocol_ || pushed_) return false;
  // Reports from before this push must not pass for the present state; the query after it brings
  // the flags that ModifiersReported checks.
  decoder_.ForgetReportedState();
  out = keyboard_protocol::kPush;
  out += keyboard_protocol::kFlagsQuery;
  pushed_ = true;
  return true;
}

bool TerminalInput::PopFlags(std::string& out) {
  if (!pushed_) return false;
  out = keyboard_protocol::kPop;
  pushed_ = false;
  return true;
}

}  // namespace toblix::platform
