// The session's calls into features outside the session core (help, printer echo, file
// transfers, scroll modes, type-ahead, message buffers, the clock and the shell): the keys
// that start them and the loop's steps that feed the running ones. Each feature wires its own
// entries; an entry left empty does nothing, while the key's refusals in the wrong mode still
// sound the error beep.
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
  std::function<void()> bufferSequenceSetup;  // Shift-F1
  // Shift-F2 and Ctrl-F1..F10 leave the cursor where the sent text ended in the transmit
  // window; the editor carries on from there.
  std::function<void()> bufferSequenceSend;           // Shift-F2
  std::function<void()> toggleClock;                  // Shift-F5
  std::function<void()> clockTick;                    // Ctrl-D, and idle passes with the clock on
  std::function<void(int buffer)> sendMessageBuffer;  // Ctrl-F1..F10
  // Alt-F1..F10: returns whether it opened a box, which it leaves open for the dispatcher to
  // close.
  std::function<bool(int buffer)> editMessageBuffer;
  std::function<void()> runDosShell;  // Ctrl-O

  // The loop's steps. pumpAsciiSend runs while AsciiSendActive, on a pass with no key waiting
  // or while it has more to send: it returns whether it has, and keys then wait (it takes
  // the one that stops it itself).
  // Each received byte goes to printByte while PrinterEchoActive, then to captureByte while
  // AsciiReceiveActive, before it is shown; both return with the receive window current.
  std::function<bool()> pumpAsciiSend;
  std::function<void(std::uint8_t b)> printByte;
  std::function<void(std::uint8_t b)> captureByte;
};

}  // namespace toblix::session
