// A printer for tests: records the bytes it took, answers the ready query from a flag, and
// gives scripted results for the next writes (a byte refused with 159 or 160 is not recorded),
// and holds bytes instead while it is told not to take any.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

#include "base/printer_port.hpp"

namespace toblix::testing {

class FakePrinterPort : public printer::PrinterPort {
 public:
  bool Open() override {
    ++opens;
    open = openResult;
    return openResult;
  }
  bool Ready() override {
    ++readyQueries;
    return open && ready;
  }
  int WriteByte(std::uint8_t b) override {
    int result = printer::kPrinterOk;
    if (!writeResults.empty()) {
      result = writeResults.front();
      writeResults.pop_front();
    }
    if (result != printer::kPrinterOk) return result;
    if (taking) {
      printed.push_back(static_cast<char>(b));
    } else {
      ++held;
    }
    return result;
  }
  std::size_t Held() const override { return held; }
  std::uint64_t Taken() const override { return printed.size(); }
  void Close() override {
    ++closes;
    open = false;
  }

  // Settings of the fake.
  bool openResult = true;
  bool ready = true;
  std::deque<int> writeResults;  // consumed one per WriteByte; empty: kPrinterOk
  bool taking = true;            // false: bytes are held, as by a printer that stopped reading

  // What happened.
  bool open = false;
  std::string printed;
  std::size_t held = 0;
  int opens = 0;
  int closes = 0;
  int readyQueries = 0;
};

}  // namespace toblix::testing
