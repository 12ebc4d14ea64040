// The benchmark flood: a fixed number of bytes of numbered text lines. Every line is
// kFloodLineLength bytes, "NNNNNNNN " (the line number from 1, eight digits, then a blank),
// printable text and CR LF; only the last may be shorter, so the total is exact.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace toblix::tncsim {

inline constexpr std::size_t kFloodLineLength = 64;

// Line number `number` of the flood, whole (kFloodLineLength bytes).
std::string FloodLine(std::uint64_t number);

class FloodSource {
 public:
  explicit FloodSource(std::uint64_t totalBytes) : remaining_(totalBytes) {}

  // Appends whole lines to out until it holds at least `fill` bytes or the flood is spent.
  void AppendTo(std::string& out, std::size_t fill);
  bool Spent() const { return remaining_ == 0; }

 private:
  std::uint64_t remaining_;
  std::uint64_t nextNumber_ = 1;
};

}  // namespace toblix::tncsim
