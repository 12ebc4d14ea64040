// What the type-ahead feature offers other features: whether type-ahead mode is on.
#pragma once

namespace toblix::session {

class TypeAheadMode {
 public:
  virtual bool TypeAheadOn() const = 0;

 protected:
  ~TypeAheadMode() = default;
};

}  // namespace toblix::session
