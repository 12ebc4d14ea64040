// Flood lines are cut from one long text, starting at a different place for each line
// number, so consecutive lines differ and a reader can spot a lost or repeated stretch.
#include "tools/tncsim/flood_text.hpp"

#include <cstdio>
#include <string_view>

namespace toblix::tncsim {
namespace {

constexpr std::string_view kText =
    "CQ CQ CQ de G4XYZ G4XYZ pse k. DL1ABC de G4XYZ: WX here 12 C, overcast, wind SW 15 kt, "
    "pressure 1013 hPa. Rig is a homebrew transceiver at 50 W into a dipole. 73 and good DX. ";
constexpr std::size_t kNumberLength = 9;  // eight digits and a blank
constexpr std::size_t kBodyLength = kFloodLineLength - kNumberLength - 2;
static_assert(kText.size() > kBodyLength);

}  // namespace

std::string FloodLine(std::uint64_t number) {
  char digits[24];
  std::snprintf(digits, sizeof digits, "%08llu ",
                static_cast<unsigned long long>(number % 100000000));
  std::string line(digits, kNumberLength);
  std::size_t start = static_cast<std::size_t>(number * 7 % kText.size());
  for (std::size_t i = 0; i < kBodyLength; ++i)
    line += kText[(start + i) % kText.size()];
  line += "\r\n";
  return line;
}

void FloodSource::AppendTo(std::string& out, std::size_t fill) {
  while (remaining_ > 0 && out.size() < fill) {
    std::string line = FloodLine(nextNumber_++);
    if (remaining_ < line.size()) {
      // The last line is cut short, keeping its line end where there is room for one.
      const auto keep = static_cast<std::size_t>(remaining_);
      line = keep >= 2 ? line.substr(0, keep - 2) + "\r\n" : std::string("\n");
    }
    remaining_ -= line.size();
    out += line;
  }
}

}  // namespace toblix::tncsim
