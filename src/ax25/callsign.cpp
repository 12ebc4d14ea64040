// Callsigns as the operator types them and as the TNC shows them.
#include <charconv>

#include "ax25/packet_link.hpp"

namespace toblix::ax25 {

namespace {

bool IsCallCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

char Upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

}  // namespace

std::optional<Callsign> ParseCallsign(std::string_view text) {
  Callsign result;
  const std::size_t dash = text.find('-');
  // With no dash, find gives npos and substr takes the whole text.
  const std::string_view call = text.substr(0, dash);
  // PutAddress writes six characters and would drop the rest.
  if (call.empty() || call.size() > 6) return std::nullopt;
  for (char c : call) {
    // Folded to upper case because TakeAddress decodes only that, and Connection compares peer_
    // with decoded calls.
    if (!IsCallCharacter(Upper(c))) return std::nullopt;
    result.call += Upper(c);
  }
  if (dash == std::string_view::npos) return result;
  const std::string_view ssid = text.substr(dash + 1);
  if (ssid.empty() || ssid.size() > 2) return std::nullopt;
  const auto [end, error] = std::from_chars(ssid.data(), ssid.data() + ssid.size(), result.ssid);
  // from_chars stops at the first non-digit without an error, so only the end check refuses "1X".
  if (error != std::errc() || end != ssid.data() + ssid.size() || result.ssid > 15)
    return std::nullopt;
  return result;
}

std::string FormatCallsign(const Callsign& callsign) {
  // SSID 0 is left out: "k1abc-0" parses and comes back as "K1ABC".
  if (callsign.ssid == 0) return callsign.call;
  return callsign.call + "-" + std::to_string(callsign.ssid);
}

}  // namespace toblix::ax25
