// The session keys whose actions belong to features outside the session core (help, printer
// echo, file transfers, scroll modes, type-ahead, message buffers, the clock and the shell).
// Each feature wires its own entry; an entry left empty makes its key do nothing, while the
// key's refusals in the wrong mode still sound the error beep.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

namespace toblix::session {

struct SessionActions {
  std::function<void()> showSessionHelp;                                  // F1
  std::function<void()> togglePrinterEcho;                                // F2
  std::function<void()> asciiSend;                                        // F3
  std::function<void()> asciiCapture;                                     // F4
  std::function<void(std::string_view editLineCopy)> receiveScrollMode;   // F6
  std::function<void(std::string_view editLineCopy)> transmitScrollMode;  // PgUp, PgDn, ...
  std::function<void()> binarySend;                                       // F7
  std::function<void()> binaryReceive;                                    // F8
  std::function<void()> toggleTypeAhead;                                  // F9
  std::function<void()> sendTypeAhead;                                    // F10
  std::function<void(std::uint8_t code, std::uint8_t dispatch)> typeAheadKey;
  std::function<void()> bufferSequenceSetup;          // Shift-F1
  std::function<void()> bufferSequenceSend;           // Shift-F2
  std::function<void()> toggleClock;                  // Shift-F5
  std::function<void()> clockTick;                    // Ctrl-D, and idle passes with the clock on
  std::function<void(int buffer)> sendMessageBuffer;  // Ctrl-F1..F10
  std::function<void(int buffer)> editMessageBuffer;  // Alt-F1..F10
  std::function<void()> runDosShell;                  // Ctrl-O
};

}  // namespace toblix::session
