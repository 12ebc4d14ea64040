#include "platform/port_router.hpp"

#include <sys/stat.h>

namespace toblix::platform {
namespace {

bool Exists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0;
}

}  // namespace

tnc::OpenResult PortRouter::Open(int port, const tnc::LineParameters& line, tnc::RxRing& ring) {
  Close();
  const bool port2Missing =
      port == 2 && !LooksLikeNetworkAddress(paths_.port2) && !Exists(paths_.port2);
  const std::string& path = port == 2 && !port2Missing ? paths_.port2 : paths_.port1;
  // The serial device makes the same choice, and names the missing port 2 itself.
  if (!LooksLikeNetworkAddress(path)) return local_.Open(port, line, ring);
  tnc::OpenResult result = network_.Open(path, line, ring);
  networkOpen_ = result.Opened();
  if (port2Missing) result.missingPort2 = paths_.port2;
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

// A network port takes its bytes one by one, as its Send does.
std::size_t PortRouter::SendBlock(std::span<const std::uint8_t> bytes, tnc::Millis limit) {
  if (!networkOpen_) return local_.SendBlock(bytes, limit);
  return SerialDevice::SendBlock(bytes, limit);
}

tnc::LinkChange PortRouter::TakeLinkChange() {
  return networkOpen_ ? network_.TakeLinkChange() : local_.TakeLinkChange();
}

}  // namespace toblix::platform
