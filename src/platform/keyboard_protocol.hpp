// The progressive keyboard enhancement protocol ("CSI > flags u") that many terminal emulators
// speak: the sequences that ask for it, turn it on and put the terminal's own flags back. The
// key reports it brings are decoded by KeyDecoder; this header only names what is sent.
#pragma once

#include <string_view>

namespace toblix::platform::keyboard_protocol {

// Asks for the current flags, then for the primary device attributes. Every terminal answers
// the second, so one that answers only it does not know the protocol.
inline constexpr std::string_view kQuery = "\033[?u\033[c";
// Asks for the current flags alone: after the push, which of ours the terminal has taken.
inline constexpr std::string_view kFlagsQuery = "\033[?u";

// Pushes the terminal's flags on its stack and sets ours, 27: disambiguated keys (1), press,
// repeat and release events (2), every key as a report, modifier keys on their own included
// (8), and the text a key types (16), without which a shifted key or another keyboard layout
// could only be guessed from the key's number. The pop gives back what was there.
inline constexpr std::string_view kPush = "\033[>27u";
inline constexpr std::string_view kPop = "\033[<u";

// The flags without which modifier keys and locks cannot be followed: releases (2) and modifier
// keys reported on their own (8). A terminal may take only some of the flags pushed.
inline constexpr unsigned kModifierFlags = 2 | 8;

}  // namespace toblix::platform::keyboard_protocol
