/*
 * Picks a device from the form of the chosen path and remembers it in open_, which the later calls
 * switch on. Open closes the previous device first, so at most one is in use through the router.
 * kLocal doubles as the resting state, so with nothing open, calls go to local_.
 */
#include "platform/port_router.hpp"

#include <utility>

#include "base/line_path.hpp"

namespace toblix::platform {

tnc::OpenResult PortRouter::Open(int port, const tnc::LineParameters& line, tnc::RxRing& ring) {
  Close();
  PortChoice choice = ChoosePort(paths_, port);
  const bool kiss = LooksLikeKissAddress(choice.path);
  if (!kiss && !LooksLikeNetworkAddress(choice.path)) return local_.OpenChosen(choice, line, ring);
  const Device device = kiss                                  ? Device::kKiss
                        : choice.path.starts_with(kAgwScheme) ? Device::kAgw
                                                              : Device::kNetwork;
  tnc::OpenResult result = device == Device::kKiss  ? kiss_.Open(choice.path, line, ring)
                           : device == Device::kAgw ? agw_.Open(choice.path, ring)
                                                    : network_.Open(choice.path, line, ring);
  // After a failed open the tag stays at kLocal, where Close left it.
  if (result.Opened()) open_ = device;
  result.missingPort2 = std::move(choice.missingPort2);
  return result;
}

void PortRouter::Close() {
  // The tag is reset before the device closes, so a second Close reaches local_ and not the same
  // remote device again.
  switch (std::exchange(open_, Device::kLocal)) {
    case Device::kNetwork:
      network_.Close();
      break;
    case Device::kAgw:
      agw_.Close();
      break;
    case Device::kKiss:
      kiss_.Close();
      break;
    case Device::kLocal:
      local_.Close();
      break;
  }
}

tnc::SendResult PortRouter::Send(std::uint8_t b, Millis limit) {
  switch (open_) {
    case Device::kNetwork:
      return network_.Send(b, limit);
    case Device::kAgw:
      return agw_.Send(b, limit);
    case Device::kKiss:
      return kiss_.Send(b, limit);
    case Device::kLocal:
      break;
  }
  return local_.Send(b, limit);
}

std::size_t PortRouter::SendBlock(std::span<const std::uint8_t> bytes, Millis limit) {
  switch (open_) {
    case Device::kNetwork:
      return network_.SendBlock(bytes, limit);
    case Device::kAgw:
      return agw_.SendBlock(bytes, limit);
    case Device::kKiss:
      return kiss_.SendBlock(bytes, limit);
    case Device::kLocal:
      break;
  }
  return local_.SendBlock(bytes, limit);
}

// Asks only the device open now: once Close has run, a change still untaken in a remote device is
// no longer reported here.
TOBLIX_LINE_PATH tnc::LinkChange PortRouter::TakeLinkChange() {
  switch (open_) {
    case Device::kNetwork:
      return network_.TakeLinkChange();
    case Device::kAgw:
      return agw_.TakeLinkChange();
    case Device::kKiss:
      return kiss_.TakeLinkChange();
    case Device::kLocal:
      break;
  }
  return local_.TakeLinkChange();
}

}  // namespace toblix::platform
