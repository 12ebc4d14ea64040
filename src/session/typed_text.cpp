// The block form of typed text: the bytes for the line and for the screen are worked out
// first, with where each byte for the line ends on the screen, so the screen can follow the
// line block by block.
#include "session/typed_text.hpp"

#include <algorithm>
#include <array>
#include <cstddef>

namespace toblix::session {
namespace {

// A piece of the caller's bytes worked out at a time; a bare LF takes two screen bytes.
constexpr std::size_t kPiece = 512;

}  // namespace

void TypedText::PutBlock(std::span<const std::uint8_t> bytes, tnc::SerialPort& port,
                         screen::TextConsole& console) {
  namespace keys = screen::keys;
  while (!bytes.empty()) {
    const std::span<const std::uint8_t> piece = bytes.first(std::min(bytes.size(), kPiece));
    bytes = bytes.subspan(piece.size());

    std::array<std::uint8_t, kPiece> line{};
    std::array<std::uint8_t, 2 * kPiece> shown{};
    // shownBy[i]: how much of shown goes with line[0..i], the LF of a CR LF with its CR.
    std::array<std::size_t, kPiece> shownBy{};
    std::size_t count = 0;
    std::size_t length = 0;
    std::size_t leading = 0;  // the LF of a CR LF split from its CR by the caller's reads
    for (const std::uint8_t b : piece) {
      const bool afterCr = afterCr_;
      afterCr_ = b == keys::kCr;
      if (b != keys::kLf) {
        line[count] = b;
        shown[length++] = b;
      } else if (!afterCr) {
        line[count] = keys::kCr;
        shown[length++] = keys::kCr;
        shown[length++] = b;
      } else {
        shown[length++] = b;
        (count == 0 ? leading : shownBy[count - 1]) = length;
        continue;
      }
      shownBy[count++] = length;
    }

    std::size_t onScreen = 0;
    auto showTo = [&](std::size_t end) {
      for (; onScreen < end; ++onScreen)
        console.WriteText(static_cast<char>(shown[onScreen]));
    };
    showTo(leading);
    std::size_t sent = 0;
    while (sent < count) {
      const std::size_t went = port.SendSome(std::span(line).subspan(sent, count - sent));
      sent += went;
      if (sent > 0) showTo(shownBy[sent - 1]);
      if (sent == count) break;
      port.ReportTimeout();
      showTo(shownBy[sent]);
      ++sent;
    }
  }
}

}  // namespace toblix::session
