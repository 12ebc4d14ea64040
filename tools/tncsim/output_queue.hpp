// Bytes the simulated TNC has said and the host has not yet taken: appended at the back,
// written to the device from the front. Consumed bytes are dropped in batches, not one by one.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace toblix::tncsim {

class OutputQueue {
 public:
  void Append(std::string_view bytes) {
    if (head_ > 0 && head_ >= data_.size() / 2) {
      data_.erase(0, head_);
      head_ = 0;
    }
    data_.append(bytes);
  }
  std::string_view Pending() const { return std::string_view(data_).substr(head_); }
  std::size_t Size() const { return data_.size() - head_; }
  bool Empty() const { return Size() == 0; }
  void Consume(std::size_t count) {
    head_ += count < Size() ? count : Size();
    if (head_ == data_.size()) Clear();
  }
  void Clear() {
    data_.clear();
    head_ = 0;
  }

 private:
  std::string data_;
  std::size_t head_ = 0;
};

}  // namespace toblix::tncsim
