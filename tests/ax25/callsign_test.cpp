#include <gtest/gtest.h>

#include "ax25/packet_link.hpp"

namespace toblix::ax25 {
namespace {

TEST(CallsignTest, ParsesWhatAnOperatorTypesAndRefusesTheRest) {
  struct Row {
    const char* text;
    std::optional<Callsign> expected;
  };
  const Row rows[] = {
      {"N0CALL", Callsign{"N0CALL", 0}},
      {"n0call-3", Callsign{"N0CALL", 3}},
      {"K1A-15", Callsign{"K1A", 15}},
      {"K1A-0", Callsign{"K1A", 0}},
      {"K1A-16", std::nullopt},
      {"K1A-", std::nullopt},
      {"-3", std::nullopt},
      {"TOOLONG1", std::nullopt},
      {"N0/CALL", std::nullopt},
      {"K1A-1x", std::nullopt},
      {"", std::nullopt},
  };
  for (const Row& row : rows)
    EXPECT_EQ(ParseCallsign(row.text), row.expected) << row.text;
}

TEST(CallsignTest, FormatsWithTheSsidOnlyWhenThereIsOne) {
  EXPECT_EQ(FormatCallsign({"N0CALL", 0}), "N0CALL");
  EXPECT_EQ(FormatCallsign({"N0CALL", 7}), "N0CALL-7");
}

}  // namespace
}  // namespace toblix::ax25
