/*
 * Checks the ring buffers that keep received and sent lines. The receive ring has 401 slots and
 * the transmit ring 51, but one slot is left out once a ring has wrapped, so 400 and 50 lines stay
 * readable.
 */
#include "session/history.hpp"

#include <gtest/gtest.h>

#include <string>

namespace toblix::session {
namespace {

TEST(HistoryTest, ReceiveRingKeepsTheLast400Lines) {
  ReceiveHistory history;
  for (int i = 0; i < 400; ++i)
    history.Store("line " + std::to_string(i));
  EXPECT_FALSE(history.Wrapped());
  EXPECT_EQ(history.Next(), 400);
  history.Store("line 400");  // the 401st goes into slot 400
  EXPECT_EQ(history.Line(400).view(), "line 400");
  EXPECT_TRUE(history.Wrapped());
  EXPECT_EQ(history.Next(), 0);
  EXPECT_EQ(history.Oldest(), 1);
  EXPECT_EQ(history.Count(), 400);
  history.Store("line 401");  // and the next into slot 0
  EXPECT_EQ(history.Line(0).view(), "line 401");
  EXPECT_EQ(history.Oldest(), 2);
  EXPECT_EQ(history.Line(history.Oldest()).view(), "line 2");
}

TEST(HistoryTest, TransmitRingWrapsAfter50AndLinesAreCutTo80) {
  TransmitHistory history;
  for (int i = 0; i < 51; ++i)
    history.Store(std::string(100, static_cast<char>('a' + i % 26)));
  EXPECT_TRUE(history.Wrapped());
  EXPECT_EQ(history.Count(), 50);
  EXPECT_EQ(history.Line(50).size(), 80u);
  EXPECT_EQ(history.Oldest(), 1);
}

TEST(HistoryTest, ClearHistoriesEmptiesBoth) {
  Histories histories;
  histories.StoreReceiveLine("rx");
  // 51 stores fill slots 0 to 50 and two more go into slots 0 and 1, which leaves next at 2 and
  // oldest at 3.
  for (int i = 0; i < 53; ++i)  // wrapped, with next and oldest past slot 0
    histories.StoreTransmitLine("tx");
  histories.ClearHistories();
  EXPECT_EQ(histories.receive.Count(), 0);
  EXPECT_TRUE(histories.receive.Line(0).empty());
  EXPECT_FALSE(histories.transmit.Wrapped());
  EXPECT_EQ(histories.transmit.Next(), 0);
  EXPECT_EQ(histories.transmit.Oldest(), 0);
  EXPECT_EQ(histories.transmit.Count(), 0);
}

}  // namespace
}  // namespace toblix::session
