#include "platform/port_router.hpp"

#include <utility>

namespace toblix::platform {

tnc::OpenResult PortRouter::Open(int port, const tnc::LineParameters& line, tnc::RxRing& ring) {
  Close();
  PortChoice choice = ChoosePort(paths_, port);
  if (!LooksLikeNetworkAddress(choice.path)) return local_.OpenChosen(choice, line, ring);
  tnc::OpenResult result = network_.Open(choice.path, line, ring);
  networkOpen_ = result.Opened();
  result.missingPort2 = std::move(choice.missingPort2);
  return result;
}

void PortRouter::Close() {
  if (networkOpen_) {
    network_.Close();
    networkOpen_ = false;
  } else {
    local_.Close();
  }
}

tnc::SendResult PortRouter::Send(std::uint8_t b, tnc::Millis limit) {
  return networkOpen_ ? network_.Send(b, limit) : local_.Send(b, limit);
}

std::size_t PortRouter::SendBlock(std::span<const std::uint8_t> bytes, tnc::Millis limit) {
  return networkOpen_ ? network_.SendBlock(bytes, limit) : local_.SendBlock(bytes, limit);
}

tnc::LinkChange PortRouter::TakeLinkChange() {
  return networkOpen_ ? network_.TakeLinkChange() : local_.TakeLinkChange();
}

}  // namespace toblix::platform
