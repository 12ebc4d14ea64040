#include "platform/port_router.hpp"

#include <sys/stat.h>

namespace toblix::platform {
namespace {

bool Exists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0;
}

}  // namespace

bool PortRouter::Open(int port, const tnc::LineParameters& line, tnc::RxRing& ring) {
  Close();
  networkError_.clear();
  const bool port2 = port == 2 && (LooksLikeNetworkAddress(paths_.port2) || Exists(paths_.port2));
  const std::string& path = port2 ? paths_.port2 : paths_.port1;
  if (!LooksLikeNetworkAddress(path)) return local_.Open(port2 ? 2 : 1, line, ring);
  networkOpen_ = network_.Open(path, line, ring, networkError_);
  return networkOpen_;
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

tnc::LinkChange PortRouter::TakeLinkChange() {
  return networkOpen_ ? network_.TakeLinkChange() : local_.TakeLinkChange();
}

}  // namespace toblix::platform
