/*
 * Checks that a string of fixed capacity cuts what does not fit and that positions beyond its text
 * do no harm.
 */
#include "base/len_string.hpp"

#include <gtest/gtest.h>

#include <string>

namespace toblix {
namespace {

TEST(LenStringTest, AssignAndAppendCutAtTheCapacity) {
  LenString<5> text("abcdefgh");
  EXPECT_EQ(text.view(), "abcde");
  text.Assign("ab");
  EXPECT_TRUE(text.Append("cd"));
  // False means cut, not refused: one byte of room was left, so "x" is kept and "yz" is lost.
  EXPECT_FALSE(text.Append("xyz"));
  EXPECT_EQ(text.view(), "abcdx");
  EXPECT_FALSE(text.Append('q'));
  EXPECT_EQ(text.view(), "abcdx");
}

TEST(LenStringTest, InsertShiftsTheRestAndDropsTheLastByteWhenFull) {
  struct Case {
    std::string start;
    std::size_t index;
    std::string expected;
  };
  const Case cases[] = {
      {"abc", 0, "Xabc"},    {"abc", 3, "abcX"},
      {"abc", 4, "abc"},  // past the end: nothing
      {"abcde", 0, "Xabcd"}, {"abcde", 4, "abcdX"},
      {"abcde", 5, "abcde"},  // at the end of a full string X itself falls off
      {"", 0, "X"},
  };
  for (const Case& c : cases) {
    LenString<5> text(c.start);
    text.Insert(c.index, 'X');
    EXPECT_EQ(text.view(), c.expected) << c.start << " at " << c.index;
  }
}

TEST(LenStringTest, EraseAndTruncateStayWithinTheText) {
  LenString<9> text("packet");
  text.Erase(1, 2);
  EXPECT_EQ(text.view(), "pket");
  // The count reaches past the end, so everything from index 2 goes.
  text.Erase(2, 50);
  EXPECT_EQ(text.view(), "pk");
  // Index 7 and length 5 both lie beyond the two bytes left, so neither call changes anything.
  text.Erase(7);
  text.Truncate(5);
  EXPECT_EQ(text.view(), "pk");
  text.Truncate(1);
  EXPECT_EQ(text.view(), "p");
}

}  // namespace
}  // namespace toblix
