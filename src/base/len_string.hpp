// A fixed-capacity byte string: a length and up to Capacity code page 437 bytes.
// Assigning or appending beyond the capacity cuts the text; nothing ever grows past it.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace toblix {

template <std::size_t Capacity>
class LenString {
  static_assert(Capacity <= 255, "the length must fit one byte");

 public:
  static constexpr std::size_t kCapacity = Capacity;

  constexpr LenString() = default;
  constexpr LenString(std::string_view text) { Assign(text); }  // NOLINT: implicit on purpose

  constexpr void Assign(std::string_view text) {
    length_ = std::min(text.size(), Capacity);
    std::copy_n(text.begin(), length_, bytes_.begin());
  }
  constexpr void Clear() { length_ = 0; }

  // Appends as much of text as fits; returns false when something was cut.
  constexpr bool Append(std::string_view text) {
    const std::size_t room = Capacity - length_;
    const std::size_t n = std::min(room, text.size());
    std::copy_n(text.begin(), n, bytes_.begin() + length_);
    length_ += n;
    return n == text.size();
  }
  constexpr bool Append(char c) { return Append(std::string_view(&c, 1)); }

  // Inserts c before 0-based index; the last byte falls off when the string is full. On a
  // full string an index at the end changes nothing: c itself is what would fall off.
  constexpr void Insert(std::size_t index, char c) {
    if (index > length_ || index >= Capacity) return;
    if (length_ == Capacity) --length_;
    std::copy_backward(bytes_.begin() + index, bytes_.begin() + length_,
                       bytes_.begin() + length_ + 1);
    bytes_[index] = c;
    ++length_;
  }
  constexpr void Erase(std::size_t index, std::size_t count = 1) {
    if (index >= length_) return;
    count = std::min(count, length_ - index);
    std::copy(bytes_.begin() + index + count, bytes_.begin() + length_, bytes_.begin() + index);
    length_ -= count;
  }
  constexpr void Truncate(std::size_t length) { length_ = std::min(length, length_); }

  constexpr std::size_t size() const { return length_; }
  constexpr bool empty() const { return length_ == 0; }
  constexpr char operator[](std::size_t i) const { return bytes_[i]; }
  constexpr char& operator[](std::size_t i) { return bytes_[i]; }
  constexpr char back() const { return bytes_[length_ - 1]; }
  constexpr std::string_view view() const { return {bytes_.data(), length_}; }
  constexpr operator std::string_view() const { return view(); }  // NOLINT

  friend constexpr bool operator==(const LenString& a, std::string_view b) { return a.view() == b; }

 private:
  std::size_t length_ = 0;
  std::array<char, Capacity> bytes_{};
};

}  // namespace toblix
