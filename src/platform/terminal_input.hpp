// The keyboard side of the program's terminal: standard input read into the key decoder, the
// time it is told, the modifiers and locks (asked of the console, or as the terminal reports
// them), and the keyboard protocol's flags, pushed on the program's own screen once the
// terminal says it speaks the protocol and popped before the screen is left. It writes nothing
// itself: the bytes of a push or a pop are the caller's to write.
#pragma once

#include <optional>
#include <string>

#include "base/terminal.hpp"
#include "platform/key_decoder.hpp"

namespace toblix::platform {

class TerminalInput {
 public:
  TerminalInput(bool console, Millis now) : console_(console), decoderTime_(now) {}

  void SetDecoder(KeyDecoder decoder) { decoder_ = std::move(decoder); }

  enum class ReadResult : std::uint8_t {
    kKeys,           // bytes read (perhaps no whole key yet), or nothing there
    kProtocolFound,  // the terminal said, in these bytes, that it speaks the keyboard protocol
    kHungUp,         // the terminal went away
  };
  // Reads what standard input holds at now.
  ReadResult Read(Millis now);
  // The decoder counts the silence after a sequence's last byte; the time between waits
  // counts too, so a lone Esc becomes a key however the caller's waits are spaced.
  void TellTime(Millis now);
  // A half-read key sequence is settled, so it is not joined to bytes typed later.
  void Settle() { decoder_.Elapse(KeyDecoder::kEscDelay); }
  // The silence starts afresh at now (after input was dropped).
  void Restart(Millis now) { decoderTime_ = now; }

  std::optional<screen::PcKey> Take() { return decoder_.Take(); }
  bool HasKey() const { return decoder_.HasKey(); }
  std::optional<Millis> TimeToDeadline() const { return decoder_.TimeToDeadline(); }

  // On the console by asking the kernel; elsewhere where the terminal reports them.
  bool SeesModifiers() const { return console_ || ModifiersReported(); }
  screen::ShiftFlags ShiftState() const;

  // The keyboard protocol's flags: true (and the bytes in out) when they are due to be pushed
  // now, the terminal speaking the protocol and its flags not on the stack yet.
  bool PushFlags(std::string& out);
  // The bytes that pop them, when they are on the stack.
  bool PopFlags(std::string& out);
  bool FlagsPushed() const { return pushed_; }

 private:
  HeldModifiers ReadHeldModifiers() const;
  bool ModifiersReported() const;

  const bool console_;
  KeyDecoder decoder_;
  Millis decoderTime_;     // the moment up to which decoder_ has been told the time
  bool protocol_ = false;  // the terminal said it speaks the keyboard protocol
  bool pushed_ = false;    // our flags are on the terminal's stack
};

}  // namespace toblix::platform
