// The key bars' labels, gathered from every feature of a session. They are shown on the main
// menu as well, before any session's features are made, so they are the features' constants
// rather than something a feature registers when it is made.
#pragma once

#include "buffers/message_buffers.hpp"
#include "help/help_screens.hpp"
#include "printer/printer_echo.hpp"
#include "scrollback/scroll_modes.hpp"
#include "session/key_bar_labels.hpp"
#include "transfer/ascii_transfer.hpp"
#include "transfer/binary_transfer.hpp"
#include "type_ahead/type_ahead.hpp"

namespace toblix::app {

inline session::KeyBarLabels SessionKeyBar() {
  return session::KeyBarLabels{help::kSessionHelpKeys,        printer::kPrinterEchoKeys,
                               transfer::kAsciiTransferKeys,  session::kScrollModeKeys,
                               transfer::kBinaryTransferKeys, session::kTypeAheadKeys,
                               buffers::kMessageBufferKeys};
}

}  // namespace toblix::app
