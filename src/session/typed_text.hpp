// Text from a file sent to the TNC as if it were typed (an ASCII send, a message buffer). A
// line ends in CR on the air whatever the file used: CR LF (the PC's) sends its CR and only
// shows the LF, and a bare LF (a Linux text file's line end) goes as CR. On the screen every
// line end starts a new line. One object follows one file, so a CR LF split between two reads
// is still one line end.
#pragma once

#include <cstdint>
#include <span>

#include "base/pc_keys.hpp"
#include "screen/text_console.hpp"
#include "tnc/serial_port.hpp"

namespace toblix::session {

class TypedText {
 public:
  void Put(std::uint8_t b, tnc::SerialPort& port, screen::TextConsole& console) {
    namespace keys = screen::keys;
    const bool afterCr = afterCr_;
    afterCr_ = b == keys::kCr;
    if (b != keys::kLf) {
      port.SendByte(b);
    } else if (!afterCr) {
      port.SendByte(keys::kCr);
      console.WriteText(static_cast<char>(keys::kCr));
    }
    console.WriteText(static_cast<char>(b));
  }

  // The same as Put for each byte, but the bytes go to the line as one block where the device
  // takes them so. The screen shows each byte once it has gone, and a byte that timed out has
  // its report where it stands, before it is shown, as Put would have it.
  void PutBlock(std::span<const std::uint8_t> bytes, tnc::SerialPort& port,
                screen::TextConsole& console);

 private:
  bool afterCr_ = false;
};

}  // namespace toblix::session
