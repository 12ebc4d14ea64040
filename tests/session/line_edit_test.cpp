#include "session/line_edit.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace toblix::session::line_edit {
namespace {

using Move = int (*)(std::string_view, int);

// "abc def  ghi": words start at 1, 5 and 10; the end is 13.
TEST(LineEditTest, CursorMovesLandWhereTheWordsAre) {
  struct Case {
    std::string_view text;
    Move move;
    int from;
    int to;
  };
  const Move left = WordLeft, right = WordRight, past = PastNextBlank;
  const std::string_view t = "abc def  ghi";
  const Case cases[] = {
      {t, left, 13, 10},   // from the end to the last word's start
      {t, left, 11, 10},   // from inside a word to its start
      {t, left, 5, 1},     // from a word's start to the one before
      {t, left, 10, 9},    // two blanks: lands on the second
      {t, left, 2, 1},     // never below 1
      {t, left, 1, 1},     //
      {t, left, 40, 10},   // far past the end: from the end
      {"", left, 1, 1},    //
      {t, right, 1, 5},    // after the blank that ends the word
      {t, right, 4, 9},    // from a blank: past the next word
      {t, right, 6, 9},    //
      {t, right, 9, 13},   // into the last word: to the end
      {t, right, 12, 13},  // on the last character
      {t, right, 13, 13},  //
      {"", right, 1, 1},   //
      {t, past, 1, 5},     // after the next blank
      {t, past, 4, 5},     // on a blank: just past it
      {t, past, 8, 9},     //
      {t, past, 10, 13},   // no blank follows: to the end
      {t, past, 13, 13},   //
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("from " + std::to_string(c.from) + " in \"" + std::string(c.text) + "\"");
    EXPECT_EQ(c.move(c.text, c.from), c.to);
  }
}

// Padded editors see the first fill cell as the end of their text; a fill cell typed in the
// middle still ends it, and word moves treat fill as part of a word.
TEST(LineEditTest, PaddedTextEndsAtTheFirstFillCell) {
  const char fill = '\xB0';
  const std::string cells = "ab cd" + std::string(5, fill);
  EXPECT_EQ(Unpadded(cells, fill), "ab cd");
  EXPECT_EQ(End(Unpadded(cells, fill)), 6);
  EXPECT_EQ(Unpadded(std::string(4, 'x'), fill), "xxxx");
  EXPECT_EQ(PastNextBlank(Unpadded(cells, fill), 4), 6);
  EXPECT_EQ(WordLeft(cells, 9), 4);
}

TEST(LineEditTest, InsertPushesWhatPassesTheLimitOffTheEnd) {
  struct Case {
    std::string text;
    int pos;
    std::size_t limit;
    std::string expected;
    std::string fallen;
  };
  const Case cases[] = {
      {"abc", 1, 255, "Xabc", ""},
      {"abc", 4, 255, "abcX", ""},
      {"abc", 9, 255, "abcX", ""},  // beyond the end: appended
      {"abcde", 3, 5, "abXcd", "e"},
      {"abcde", 6, 5, "abcde", "X"},    // at the limit ch itself falls off
      {"abcdef", 2, 5, "aXbcd", "ef"},  // a text already over the limit loses the rest too
      {"abcdef", 1, 0, "", "Xabcdef"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text + " at " + std::to_string(c.pos));
    LenString<255> text(c.text);
    const LenString<255> fallen = InsertAt(text, c.pos, 'X', c.limit);
    EXPECT_EQ(text.view(), c.expected);
    EXPECT_EQ(fallen.view(), c.fallen);
  }
  // At the capacity the last character falls off, whatever the limit asked.
  LenString<4> full("abcd");
  EXPECT_EQ(InsertAt(full, 2, 'X', 10).view(), "d");
  EXPECT_EQ(full.view(), "aXbc");
}

TEST(LineEditTest, OverwriteAndDeleteChangeOnlyWhatTheCursorStandsOn) {
  struct Case {
    bool del;
    int pos;
    std::string expected;
  };
  const Case cases[] = {
      {false, 1, "Xbc"},  {false, 3, "abX"}, {false, 4, "abcX"},
      {false, 7, "abcX"}, {false, 0, "abc"}, {true, 1, "bc"},
      {true, 3, "ab"},    {true, 4, "abc"},  {true, 0, "abc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE((c.del ? "delete at " : "overwrite at ") + std::to_string(c.pos));
    LenString<255> text("abc");
    if (c.del) {
      EXPECT_EQ(DeleteAt(text, c.pos), c.expected != "abc");
    } else {
      OverwriteAt(text, c.pos, 'X');
    }
    EXPECT_EQ(text.view(), c.expected);
  }
  LenString<3> full("abc");
  OverwriteAt(full, 4, 'X');
  EXPECT_EQ(full.view(), "abc") << "no room to append";

  LenString<5> padded("ab...");
  EXPECT_TRUE(DeleteAt(padded, 1, '.'));
  EXPECT_EQ(padded.view(), "b....");
}

}  // namespace
}  // namespace toblix::session::line_edit
