// The simulated TNC served on a TCP port of the loopback address instead of a pseudo-terminal,
// so the network form of the TNC port can be tried without ser2net. One host at a time: a
// second connection is closed at once. A host that disconnects is a host closing the device.
#pragma once

#include <string>

#include "tools/tncsim/byte_log.hpp"
#include "tools/tncsim/simulated_tnc.hpp"

namespace toblix::tncsim {

// Listens on 127.0.0.1:port; false with a reason when the port cannot be had.
bool ListenOnLoopback(int port, int& listener, std::string& error);

// Serves hosts on listener until a stop signal comes through signalFd; returns the exit status.
int RunTcpLoop(int listener, SimulatedTnc& tnc, ByteLog& log, int signalFd);

}  // namespace toblix::tncsim
