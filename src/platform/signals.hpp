// The program's signal dispositions. A write to a pipe whose reader has gone, or past the
// file-size limit, fails where it happens (EPIPE, EFBIG) and is reported as that write's fault,
// instead of ending the program with the terminal left raw.
#pragma once

namespace toblix::platform {

// Ignores SIGPIPE and SIGXFSZ; call first thing in main.
void IgnoreWriteFaultSignals();

}  // namespace toblix::platform
