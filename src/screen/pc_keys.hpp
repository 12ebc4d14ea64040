// The PC keyboard's key codes, as TextConsole::GetKey gives them: a character code, or 0 and
// then the extended key's scan code. The control characters double as the bytes that end and
// mark up lines in the text the program sends, receives and prints.
#pragma once

#include <cstdint>

namespace toblix::screen::keys {

// Character codes.
inline constexpr std::uint8_t kCtrlC = 0x03;
inline constexpr std::uint8_t kBel = 0x07;
inline constexpr std::uint8_t kBackspace = 0x08;
inline constexpr std::uint8_t kTab = 0x09;
inline constexpr std::uint8_t kLf = 0x0A;
inline constexpr std::uint8_t kFormFeed = 0x0C;
inline constexpr std::uint8_t kCr = 0x0D;  // what Enter gives
inline constexpr std::uint8_t kCtrlS = 0x13;
inline constexpr std::uint8_t kCtrlT = 0x14;
inline constexpr std::uint8_t kCtrlW = 0x17;
inline constexpr std::uint8_t kCtrlZ = 0x1A;
inline constexpr std::uint8_t kEsc = 0x1B;

// Scan codes of the extended keys (character code 0).
inline constexpr std::uint8_t kShiftTab = 15;
inline constexpr std::uint8_t kF1 = 59;  // F1 to F10 follow on without a gap
inline constexpr std::uint8_t kF3 = 61;
inline constexpr std::uint8_t kF5 = 63;
inline constexpr std::uint8_t kF6 = 64;
inline constexpr std::uint8_t kF10 = 68;
inline constexpr std::uint8_t kHome = 71;
inline constexpr std::uint8_t kUp = 72;
inline constexpr std::uint8_t kPgUp = 73;
inline constexpr std::uint8_t kLeft = 75;
inline constexpr std::uint8_t kRight = 77;
inline constexpr std::uint8_t kEnd = 79;
inline constexpr std::uint8_t kDown = 80;
inline constexpr std::uint8_t kPgDn = 81;
inline constexpr std::uint8_t kIns = 82;
inline constexpr std::uint8_t kDel = 83;
inline constexpr std::uint8_t kCtrlF1 = 94;  // Ctrl-F1 to Ctrl-F10 follow on without a gap
inline constexpr std::uint8_t kCtrlF10 = 103;
inline constexpr std::uint8_t kCtrlLeft = 115;
inline constexpr std::uint8_t kCtrlRight = 116;

}  // namespace toblix::screen::keys
