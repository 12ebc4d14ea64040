/*
 * Checks line editing at three levels: EditKeyOf turns a character and scan code into a command,
 * LineField applies commands to a text seen through a narrower field, and EditLine runs the whole
 * loop on the emulated console. The LineField tests need no console and cover cursor, scroll and
 * beep rules. The EditLine tests type a script of keys and then compare the returned text and the
 * screen row.
 */
#include "transfer/edit_line.hpp"

#include <gtest/gtest.h>

#include "support/console_fixture.hpp"

namespace toblix::transfer {
namespace {

namespace keys = testing::keys;
using Outcome = LineField::Outcome;

EditKey Ch(char c) {
  return {EditCommand::kCharacter, c};
}
constexpr EditKey kBack{EditCommand::kBackspace}, kDel{EditCommand::kDelete},
    kLeft{EditCommand::kLeft}, kRight{EditCommand::kRight}, kHome{EditCommand::kHome},
    kEnd{EditCommand::kEnd}, kWordLeft{EditCommand::kWordLeft}, kWordRight{EditCommand::kWordRight},
    kIns{EditCommand::kInsert};

TEST(EditKeyOfTest, KeysBecomeCommands) {
  struct Case {
    // Character code and scan code as the keyboard gives them: an extended key has c 0 and is told
    // by s alone, so {0, 75} is Left.
    std::uint8_t c, s;
    EditCommand command;
  };
  for (const Case& k : {
           Case{'a', 0, EditCommand::kCharacter}, Case{' ', 0, EditCommand::kCharacter},
           Case{254, 0, EditCommand::kCharacter}, Case{255, 0, EditCommand::kNothing},
           Case{8, 0, EditCommand::kBackspace},   Case{13, 0, EditCommand::kEnter},
           Case{27, 0, EditCommand::kEscape},     Case{3, 0, EditCommand::kRefused},
           Case{19, 0, EditCommand::kRefused},    Case{9, 0, EditCommand::kNothing},
           Case{0, 15, EditCommand::kRefused},    Case{0, 71, EditCommand::kHome},
           Case{0, 75, EditCommand::kLeft},       Case{0, 77, EditCommand::kRight},
           Case{0, 79, EditCommand::kEnd},        Case{0, 82, EditCommand::kInsert},
           Case{0, 83, EditCommand::kDelete},     Case{0, 115, EditCommand::kWordLeft},
           Case{0, 116, EditCommand::kWordRight}, Case{0, 59, EditCommand::kNothing},
           Case{0, 72, EditCommand::kNothing},    Case{0, 81, EditCommand::kNothing},
       }) {
    // The casts matter for the failure text: a std::uint8_t streams as a character, not as a
    // number.
    EXPECT_EQ(EditKeyOf(k.c, k.s).command, k.command) << int(k.c) << "/" << int(k.s);
  }
}

// Field of 5 columns over a text of at most 8, filled with '.'. Each row starts from `text`
// with the cursor moved right `steps` times, then applies `key`.
TEST(LineFieldTest, KeyTable) {
  struct Case {
    const char* name;
    const char* text;
    int steps;
    bool overwrite;
    EditKey key;
    const char* after;  // the whole padded text
    // Both count from 1 within the text: pos is the cursor, left the character shown in the
    // field's first column. The cursor's column is pos - left + 1, so pos 6 with left 2 is the
    // fifth and last column.
    int pos, left;
    Outcome outcome;
  };
  // The padded text keeps its length of 8 through each edit. In "insert drops the last",
  // "abcdefg." becomes "abxcdefg": what falls off is the closing fill. When all 8 places hold
  // typed characters, typing changes nothing and does not beep.
  const Case cases[] = {
      {"insert at start", "abc", 0, false, Ch('x'), "xabc....", 2, 1, Outcome::kRedraw},
      {"insert in middle", "abc", 1, false, Ch('x'), "axbc....", 3, 1, Outcome::kRedraw},
      {"insert drops the last", "abcdefg", 2, false, Ch('x'), "abxcdefg", 4, 1, Outcome::kRedraw},
      {"overwrite", "abc", 1, true, Ch('x'), "axc.....", 3, 1, Outcome::kRedraw},
      {"typing at maxLen does nothing", "abcdefgh", 7, false, Ch('x'), "abcdefgh", 8, 4,
       Outcome::kNone},
      {"backspace", "abc", 2, false, kBack, "ac......", 2, 1, Outcome::kRedraw},
      {"backspace at 1 beeps", "abc", 0, false, kBack, "abc.....", 1, 1, Outcome::kBeep},
      {"backspace scrolls back", "abcdefg", 6, false, kBack, "abcdeg..", 6, 2, Outcome::kRedraw},
      {"del", "abc", 1, false, kDel, "ac......", 2, 1, Outcome::kRedraw},
      {"left", "abc", 2, false, kLeft, "abc.....", 2, 1, Outcome::kNone},
      {"left at 1 beeps", "abc", 0, false, kLeft, "abc.....", 1, 1, Outcome::kBeep},
      {"right", "abc", 0, false, kRight, "abc.....", 2, 1, Outcome::kNone},
      {"right on fill beeps", "abc", 3, false, kRight, "abc.....", 4, 1, Outcome::kBeep},
      {"right scrolls", "abcdefg", 4, false, kRight, "abcdefg.", 6, 2, Outcome::kRedraw},
      {"home", "abc", 2, false, kHome, "abc.....", 1, 1, Outcome::kRedraw},
      {"home at 1 beeps", "abc", 0, false, kHome, "abc.....", 1, 1, Outcome::kBeep},
      {"end", "abc", 0, false, kEnd, "abc.....", 4, 1, Outcome::kRedraw},
      {"end scrolls", "abcdefg", 0, false, kEnd, "abcdefg.", 8, 4, Outcome::kRedraw},
      {"end on fill beeps", "abc", 3, false, kEnd, "abc.....", 4, 1, Outcome::kBeep},
      // A fill glyph typed inside the text is passed over to the end of what was typed.
      {"end past a typed fill", "a.bc", 0, false, kEnd, "a.bc....", 5, 1, Outcome::kRedraw},
      {"word right past a typed fill", "a.b", 0, false, kWordRight, "a.b.....", 4, 1,
       Outcome::kRedraw},
      {"word left from inside a word", "ab cd", 4, false, kWordLeft, "ab cd...", 4, 1,
       Outcome::kRedraw},
      {"word left from a word's start", "ab cd", 3, false, kWordLeft, "ab cd...", 1, 1,
       Outcome::kRedraw},
      {"word left at 1 beeps", "ab", 0, false, kWordLeft, "ab......", 1, 1, Outcome::kBeep},
      {"word right stops past the space", "ab cd", 0, false, kWordRight, "ab cd...", 4, 1,
       Outcome::kRedraw},
      {"word right to the end", "ab cd", 3, false, kWordRight, "ab cd...", 6, 2, Outcome::kRedraw},
      {"word right on fill beeps", "ab", 2, false, kWordRight, "ab......", 3, 1, Outcome::kBeep},
  };
  for (const Case& c : cases) {
    LineField field(c.text, 5, 8, '.');
    // A new field inserts; one Ins switches it to overwriting.
    if (c.overwrite) field.Apply(kIns);
    // These moves scroll as well: six steps over "abcdefg" put the cursor at 7 and left at 3, from
    // where "backspace scrolls back" brings them to 6 and 2.
    for (int i = 0; i < c.steps; ++i)
      field.Apply(kRight);
    EXPECT_EQ(field.Apply(c.key), c.outcome) << c.name;
    // left counts from 1 and substr from 0. For "right scrolls", left 2 gives substr(1, 5) of
    // "abcdefg.", which is "bcdef".
    EXPECT_EQ(field.Shown(), std::string(c.after).substr(c.left - 1, 5)) << c.name;
    EXPECT_EQ(field.Pos(), c.pos) << c.name;
    EXPECT_EQ(field.Left(), c.left) << c.name;
    std::string text(c.after);
    // Only the fill at the end is cut, so "a.bc...." gives "a.bc" and a typed fill glyph inside
    // the text is kept.
    text.erase(text.find_last_not_of('.') + 1);
    EXPECT_EQ(field.Text(), text) << c.name;
  }
}

// Typing and Right differ at the edge: Right onto the sixth character scrolls at once, while
// typing the fifth leaves the cursor at 6 with left still 1, one column outside the field.
TEST(LineFieldTest, TypingPastTheWidthScrollsAndHidesTheCursor) {
  LineField field("", 5, 8, '.');
  for (char c : std::string("abcde"))
    field.Apply(Ch(c));
  EXPECT_TRUE(field.PastField());
  EXPECT_EQ(field.Left(), 1);
  // The sixth character scrolls the view by one and again leaves the cursor just outside, at 7
  // with left 2. Left then takes it to 6, which is the last column, without scrolling.
  field.Apply(Ch('f'));
  EXPECT_EQ(field.Shown(), "bcdef");
  EXPECT_TRUE(field.PastField());
  field.Apply(kLeft);
  EXPECT_FALSE(field.PastField());
}

class EditLineTest : public testing::ConsoleTest {
 protected:
  // The field is 44 columns wide from column 5 of row 3, so the tests read columns 5 to 48.
  EditEnd Edit(std::string& text) { return EditLine(console, text, 44, 128, 5, 3, kFieldFill); }
};

TEST_F(EditLineTest, EnterOnAnUntouchedFieldGivesAnEmptyText) {
  terminal.Type(keys::kEnter);
  std::string text;
  EXPECT_EQ(Edit(text), EditEnd::kEnter);
  EXPECT_EQ(text, "");
  std::string fill;
  // The fill glyph takes several bytes in UTF-8, so the row is built by appending; the count
  // constructor of std::string repeats a single char.
  for (int i = 0; i < 44; ++i)
    fill += "▒";
  EXPECT_EQ(Row(3, 5, 48), fill);
  EXPECT_EQ(console.GetCursorShape(), screen::CursorShape::kUnderline);
}

TEST_F(EditLineTest, ThreeLettersComeBackWithoutFill) {
  terminal.Type("abc");
  terminal.Type(keys::kEnter);
  std::string text;
  Edit(text);
  EXPECT_EQ(text, "abc");
  // The fill stays on the screen behind the letters; it is only left out of the returned text.
  EXPECT_EQ(Row(3, 5, 10), "abc▒▒▒");
}

TEST_F(EditLineTest, TheFieldScrollsOneColumnAtThe45thCharacter) {
  // With 45 characters in 44 columns the view moves by one and shows characters 2 to 45: 43 times
  // 'a', then 'b'.
  terminal.Type(std::string(44, 'a') + "b");
  terminal.Type(keys::kEsc);
  std::string text;
  EXPECT_EQ(Edit(text), EditEnd::kEscape);
  EXPECT_EQ(Row(3, 5, 48), std::string(43, 'a') + "b");
  // The last key was read with the cursor on the field's last column.
  EXPECT_EQ(console.CursorX(), 48);
}

TEST_F(EditLineTest, AnExtendedKeyIsReadWhole) {
  terminal.Type(keys::Ext(pc::kRight));  // Right on an empty field: beep, and no scan code typed
  terminal.Type(keys::kEnter);
  std::string text;
  Edit(text);
  EXPECT_EQ(text, "");
  // One tone means one key was seen. If the scan code had been read as a key of its own, 77 would
  // have arrived as the letter 'M' and the text would not be empty.
  EXPECT_EQ(terminal.tones.size(), 1u);
}

}  // namespace
}  // namespace toblix::transfer
