// The station at the far end of the simulated radio link: it makes up plausible amateur
// traffic (CQ calls, reports, weather) in the style of the current mode and answers what it
// is sent. Lines come without a line end; the same seed gives the same conversation.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <string_view>

namespace toblix::tncsim {

// How a mode's text looks: teleprinter and Morse modes have no lower case.
enum class TrafficStyle { Packet, Mixed, Teleprinter, Morse, Navtex };

TrafficStyle StyleOfMode(std::string_view modeWord);

class RemoteStation {
 public:
  explicit RemoteStation(std::uint32_t seed);

  // A new contact: the remote callsign is call when given, a random one otherwise.
  void Meet(TrafficStyle style, std::string call = {});
  std::string NextLine();
  std::string Answer(std::string_view heard) const;
  const std::string& Call() const { return call_; }

 private:
  std::size_t Pick(std::size_t count);
  int Between(int low, int high);
  std::string Fill(std::string_view pattern);
  std::string InStyle(std::string text) const;
  std::string NextNavtexLine();

  std::mt19937 random_;
  TrafficStyle style_ = TrafficStyle::Mixed;
  std::string call_;
  std::string other_;  // the station it is talking to
  std::string name_;
  std::string place_;
  unsigned navtexLines_ = 0;
};

}  // namespace toblix::tncsim
