// Setting up a Linux serial line for a TNC: opened without becoming the controlling
// terminal, held exclusively (flock and TIOCEXCL), fully raw, and why it did not open in the
// operator's terms. The descriptor is non-blocking; whoever opened it closes it with
// CloseSerialLine. The built-in TNC's KISS port opens its serial line here too.
#pragma once

#include <termios.h>

#include <string>

#include "base/serial_device.hpp"

namespace toblix::platform {

// Sets t fully raw for line: speed (a rate without a termios speed gives 9600), data bits,
// parity and stop bits, receiver on, modem lines ignored, no flow control or translation.
void MakeRawLine(termios& t, const tnc::LineParameters& line);

// Opens, holds and sets up the line at path; fd is set only when it opened.
tnc::OpenResult OpenSerialLine(const std::string& path, const tnc::LineParameters& line, int& fd);
// Gives up the exclusive hold and closes; the line stays raw.
void CloseSerialLine(int fd);

// Whether the line has modem lines to look at (a pseudo-terminal has none).
bool HasModemLines(int fd);
bool PathExists(const std::string& path);

// A failed open of path, with the system's words for error.
tnc::OpenResult FailedOpen(tnc::OpenFailure failure, const std::string& path, int error);

}  // namespace toblix::platform
