// The reading rules of toblix.cfg, fed as bytes, and the two written forms. Files here are
// strings; the tests that touch the disk are in settings_file_test.cpp.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "config/settings_file.hpp"

namespace toblix::config {
namespace {

// Carries the six serial fields by position, so the order here, in SerialOf and in the expected
// rows of the table must stay the same.
struct Serial {
  std::int16_t tncType, port, baud;
  char parity;
  std::int16_t wordsize, stopbit;
};

Serial SerialOf(const Settings& s) {
  return {s.TncType, s.Port, s.Baud, s.Parity, s.Wordsize, s.Stopbit};
}

// Turns the fields into one line so that a failed comparison shows them together. The parity goes
// through a one-character string because std::to_string would print its code.
std::string Describe(const Serial& v) {
  return std::to_string(v.tncType) + " " + std::to_string(v.port) + " " + std::to_string(v.baud) +
         " '" + std::string(1, v.parity) + "' " + std::to_string(v.wordsize) + " " +
         std::to_string(v.stopbit);
}

// The colour and printer fields in file order (lines 7 to 27), spelled out independently of the
// reader's own table.
constexpr std::array<std::uint8_t Settings::*, 21> kFileOrder = {
    &Settings::BackgroundColour,
    &Settings::ReceiveTextColour,
    &Settings::TransmitTextColour,
    &Settings::HighLightTextColour,
    &Settings::MenuBackgroundColour,
    &Settings::HighLight,
    &Settings::MenText,
    &Settings::MenuBoxColour,
    &Settings::Seperator,
    &Settings::NonSelectableColour,
    &Settings::SelectedItemBackground,
    &Settings::SelectedItemTextColour,
    &Settings::IndicatorTextColour,
    &Settings::PromptBoxColour,
    &Settings::PromptTextColour,
    &Settings::PromptHighLightColour,
    &Settings::ErrorBoxColour,
    &Settings::ErrorTextColour,
    &Settings::LineFeed,
    &Settings::PaperSize,
    &Settings::LinesPerPage,
};

// Each value differs from its fallback (1, 1, 1200, N, 8, 1), so a field that was not read cannot
// pass for one that was.
const std::string kSixLines =
    "3\t{TNC Type}\r\n2\t{Port}\r\n9600\t{Baud}\r\nE\t{Parity}\r\n"
    "7\t{Wordsize}\r\n2\t{Stopbit}\r\n";

// Numbers skip blanks and line ends in front of them, but Parity takes the first character of its
// own line. In "1200, blank line, E, 7, 2" the blank line therefore gives N, the E line is passed
// over, and 7 is still read as Wordsize.
TEST(ParseSettings, SerialValuesFollowTheReadingRules) {
  struct Case {
    const char* name;
    // Some literals are split after \x1A because a hex escape takes in any hex digits that follow:
    // \x1A2 would be read as one character.
    std::string bytes;
    Serial expected;
  };
  // A number is read as 32 bits, cut to its low 16, and only then tested for zero. So 65539 gives
  // 3, -32769 gives 32767 and $FFFFFFFF gives -1, while 65536 is cut to 0 and takes the fallback
  // 1. In the same way $80000000 leaves Baud at 1200. Values missing at the end of the data count
  // as zero too: "4, 2, 300" is completed with N, 8 and 1.
  const Case cases[] = {
      {"CR LF lines with tags", kSixLines, {3, 2, 9600, 'E', 7, 2}},
      {"LF-only lines read fully",
       "3\t{TNC Type}\n2\t{Port}\n9600\t{Baud}\nE\t{Parity}\n7\t{Wordsize}\n2\t{Stopbit}\n",
       {3, 2, 9600, 'E', 7, 2}},
      {"CR-only lines", "3\r2\r9600\rE\r7\r2\r", {3, 2, 9600, 'E', 7, 2}},
      {"mixed line ends", "3\n2\r\n9600\rE\n7\r\n2", {3, 2, 9600, 'E', 7, 2}},
      {"zeros take the fallbacks", "0\r\n0\r\n0\r\nN\r\n0\r\n0\r\n", {1, 1, 1200, 'N', 8, 1}},
      {"empty file", "", {1, 1, 1200, 'N', 8, 1}},
      {"ends early, no line end", "4\r\n2\r\n300", {4, 2, 300, 'N', 8, 1}},
      {"0x1A ends the data",
       "4\r\n\x1A"
       "2\r\n300\r\nE\r\n7\r\n2\r\n",
       {4, 1, 1200, 'N', 8, 1}},
      {"0x1A inside a number ends it",
       "4\r\n2\x1A"
       "5\r\n",
       {4, 2, 1200, 'N', 8, 1}},
      {"blank lines and blank bytes before numbers",
       "\r\n\r\n  3\r\n\r\n\t2\n\n\x01\x0b 9600\r\nO\r\n\r\n\r\n7\r\n\r\n \x1f"
       "2\r\n",
       {3, 2, 9600, 'O', 7, 2}},
      {"text after a value, wrong or missing tags",
       "3 Kam TNC\r\n2\r\n2400\t{Speed}\r\nE parity\r\n8 bits\t\r\n1 \r\n",
       {3, 2, 2400, 'E', 8, 1}},
      {"hexadecimal after $", "$3\r\n$02\r\n$12c0\r\nN\r\n$7\r\n$2\r\n", {3, 2, 4800, 'N', 7, 2}},
      {"signs", "+3\r\n-2\r\n-1\r\nO\r\n+8\r\n+1\r\n", {3, -2, -1, 'O', 8, 1}},
      {"leading zeros",
       "0000000000000000000000000000003\r\n1\r\n$00000000000004B0\r\n",
       {3, 1, 1200, 'N', 8, 1}},
      {"16-bit fields keep the low 16 bits",
       "65539\r\n65536\r\n-32769\r\nN\r\n$FFFFFFFF\r\n2147483647\r\n",
       {3, 1, 32767, 'N', -1, -1}},
      {"32-bit extremes", "-2147483648\r\n$10000\r\n$80000000\r\n", {1, 1, 1200, 'N', 8, 1}},
      {"a blank line where Parity belongs swallows the Parity line",
       "1\r\n1\r\n1200\r\n\r\nE\r\n7\r\n2\r\n",
       {1, 1, 1200, 'N', 7, 2}},
      {"the same in an LF-only file", "1\n1\n1200\n\nE\n7\n2\n", {1, 1, 1200, 'N', 7, 2}},
  };
  for (const Case& c : cases) {
    // The serial rules are the same on both displays. On a colour display these files also lack
    // the colour lines, and that is no error.
    for (bool colour : {true, false}) {
      Settings s;
      LoadResult r = ParseSettings(c.bytes, colour, s);
      ASSERT_TRUE(r.ok) << c.name;
      EXPECT_EQ(Describe(SerialOf(s)), Describe(c.expected))
          << c.name << (colour ? " (colour)" : " (monochrome)");
    }
  }
}

TEST(ParseSettings, ParityIsOneOfNOEInUpperCaseElseN) {
  // Parity is judged by one character in the first column, so " E" gives N: its blank is the
  // value. The line is added without a line end, so the empty case stops right after the Baud
  // line, and 0x1A ends the data at the same place.
  const std::pair<const char*, char> cases[] = {
      {"N", 'N'},  {"O", 'O'},   {"E", 'E'}, {"o", 'N'}, {"e", 'N'},    {"n", 'N'},
      {" E", 'N'}, {"\tO", 'N'}, {"X", 'N'}, {"1", 'N'}, {"\x1A", 'N'}, {"", 'N'},
  };
  for (const auto& [line, expected] : cases) {
    Settings s;
    ASSERT_TRUE(ParseSettings(std::string("1\r\n1\r\n1200\r\n") + line, true, s).ok);
    EXPECT_EQ(s.Parity, expected) << "line \"" << line << "\"";
  }
}

TEST(ParseSettings, AValueThatIsNotAnIntegerIsError106) {
  struct Case {
    const char* name;
    std::string bytes;
    int line;
  };
  // Six good lines, so that a case can put its fault among the colour lines.
  const std::string six = "1\n1\n1200\nN\n8\n1\n";
  const Case cases[] = {
      {"letter O typed for a zero", "1\r\n1\r\n12O0\t{Baud}\r\n", 3},
      {"$ alone", "$\r\n", 1},
      {"sign alone", "1\r\n-\r\n", 2},
      {"two signs", "--1\r\n", 1},
      {"sign after digits", "1-2\r\n", 1},
      {"hex digit out of range", "$1G\r\n", 1},
      {"decimal point", "1\r\n1\r\n1200.0\r\n", 3},
      {"tag without a blank before it", "1\r\n2{Port}\r\n", 2},
      {"byte above 0x7F", "1\xB0\r\n", 1},
      {"decimal beyond 32 bits", "2147483648\r\n", 1},
      {"negative beyond 32 bits", "-2147483649\r\n", 1},
      {"hex beyond 32 bits", "$100000000\r\n", 1},
      {"forty digits", std::string(40, '9') + "\r\n", 1},
      {"Wordsize after blank lines", "1\r\n1\r\n1200\r\nN\r\n\r\n\r\nx\r\n", 7},
      {"a colour line, lines counted in an LF-only file", six + "\n\n1\nWhite\n", 10},
  };
  for (const Case& c : cases) {
    Settings s;
    s.Baud = 4321;  // a failed read leaves the record as it was
    const Settings before = s;
    LoadResult r = ParseSettings(c.bytes, true, s);
    EXPECT_FALSE(r.ok) << c.name;
    EXPECT_EQ(r.errorCode, 106) << c.name;
    EXPECT_EQ(r.line, c.line) << c.name;
    EXPECT_EQ(s, before) << c.name;
  }
}

TEST(ParseSettings, ColourDisplayReadsTheTwentyOneBytesInFileOrder) {
  std::string bytes = kSixLines;
  // The values 100 to 120 are all different, so two swapped fields would show. The tag is the same
  // on each line because position alone decides which field a value goes to.
  for (int i = 0; i < 21; ++i)
    bytes += std::to_string(100 + i) + "\t{Whatever}\r\n";
  Settings s;
  ASSERT_TRUE(ParseSettings(bytes, true, s).ok);
  for (std::size_t i = 0; i < kFileOrder.size(); ++i) {
    EXPECT_EQ(s.*kFileOrder[i], 100 + i) << "line " << 7 + i;
  }
}

TEST(ParseSettings, ColourBytesAreStoredInEightBitsAsRead) {
  // The low eight bits are kept: 300 becomes 44, -1 becomes 255 and 65536 becomes 0. Unlike the
  // serial fields, a zero is stored as it is, with no fallback.
  const std::pair<const char*, std::uint8_t> cases[] = {
      {"0", 0},       {"9", 9},    {"255", 255}, {"300", 300 & 0xFF},
      {"$1FF", 0xFF}, {"-1", 255}, {"65536", 0},
  };
  for (const auto& [value, expected] : cases) {
    Settings s;
    ASSERT_TRUE(ParseSettings(kSixLines + value + "\r\n", true, s).ok) << value;
    EXPECT_EQ(s.BackgroundColour, expected) << value;
  }
}

TEST(ParseSettings, SixLinesOnAColourDisplayLeaveColoursBlackAndPrinterOff) {
  // In the second form 0x1A ends the data after the six lines, so the two fives behind it must not
  // reach the first two colours.
  for (const std::string& bytes : {kSixLines, kSixLines + "\x1A"
                                                          "5\r\n5\r\n"}) {
    Settings s;
    for (auto field : kFileOrder)
      s.*field = 99;  // so that a field left as it was cannot pass for one read as 0
    ASSERT_TRUE(ParseSettings(bytes, true, s).ok);
    EXPECT_EQ(SerialOf(s).baud, 9600);
    // Colour lines that are missing read as 0 and do not bring in the colour defaults, which would
    // make BackgroundColour 1.
    for (auto field : kFileOrder)
      EXPECT_EQ(s.*field, 0);
  }
}

TEST(ParseSettings, MonochromeIgnoresTheColourLines) {
  // Even a colour line that is not a number is never looked at.
  const std::string bytes = kSixLines + "3\r\n3\r\nWhite\r\n3\r\n";
  Settings s;
  s.BackgroundColour = 99;
  ASSERT_TRUE(ParseSettings(bytes, false, s).ok);
  // The colours must come from the monochrome defaults: neither the 99 set above nor the file's 3
  // may remain. The serial lines are still taken from the file.
  Settings expected = DefaultSettings(false);
  expected.TncType = 3;
  expected.Port = 2;
  expected.Baud = 9600;
  expected.Parity = 'E';
  expected.Wordsize = 7;
  expected.Stopbit = 2;
  EXPECT_EQ(s, expected);
}

// The full text is written out by hand, so a change of value, tag, tab or line end shows up. The
// save form is derived from it below.
const char kColourDefaultFile[] =
    "1\t{TNC Type}\r\n"
    "1\t{Port}\r\n"
    "1200\t{Baud}\r\n"
    "N\t{Parity}\r\n"
    "8\t{Wordsize}\r\n"
    "1\t{Stopbit}\r\n"
    "1\t{BackgroundColour}\r\n"
    "7\t{ReceiveTextColour}\r\n"
    "14\t{TransmitTextColour}\r\n"
    "15\t{HighLightTextColour}\r\n"
    "7\t{MenuBackGroundColour}\r\n"
    "4\t{HighLight}\r\n"
    "0\t{MenText}\r\n"
    "0\t{MenuBoxColour}\r\n"
    "6\t{Seperator}\r\n"
    "8\t{NoSelectColour}\r\n"
    "5\t{SelectedItemBackground}\r\n"
    "14\t{SelectedItemTextColour}\r\n"
    "11\t{IndicatorTextColour}\r\n"
    "14\t{PromptBoxColour}\r\n"
    "12\t{PromptTextColour}\r\n"
    "15\t{PromptHighLightColour}\r\n"
    "12\t{ErrorBoxColour}\r\n"
    "14\t{ErrorTextColour}\r\n"
    "0\t{LineFeed}\r\n"
    "0\t{PaperSize}\r\n"
    "0\t{LinesPerPage}\r\n";

TEST(FormatSettingsFile, DefaultFormOnAColourDisplay) {
  EXPECT_EQ(FormatSettingsFile(DefaultSettings(true), FileForm::kDefault), kColourDefaultFile);
}

TEST(FormatSettingsFile, SaveFormDiffersOnlyInTheTagsOfLines11And16) {
  std::string expected = kColourDefaultFile;
  // If the tag is not found, find gives npos and std::string::replace throws, so a misspelt tag
  // cannot slip through as a replacement that did nothing.
  auto replace = [&expected](const std::string& from, const std::string& to) {
    expected.replace(expected.find(from), from.size(), to);
  };
  replace("{MenuBackGroundColour}", "{MenuBackgroundColour}");
  replace("{NoSelectColour}", "{NonSelectableColour}");
  EXPECT_EQ(FormatSettingsFile(DefaultSettings(true), FileForm::kSave), expected);
}

TEST(FormatSettingsFile, BothFormsReadBackToTheSameValues) {
  // Port, Wordsize and Stopbit go to negative values and the 16-bit limits. No serial field is set
  // to 0, because a zero would read back as its fallback.
  Settings s = DefaultSettings(true);
  s.TncType = 4;
  s.Port = -7;
  s.Baud = 110;
  s.Parity = 'O';
  s.Wordsize = 32767;
  s.Stopbit = -32768;
  for (std::size_t i = 0; i < kFileOrder.size(); ++i) {
    s.*kFileOrder[i] = static_cast<std::uint8_t>(i * 12);  // 0 to 240: zeros and beyond 15
  }
  // The forms differ in two tags, and the reader ignores what follows a value, so both must give
  // the same record.
  for (FileForm form : {FileForm::kSave, FileForm::kDefault}) {
    Settings back = DefaultSettings(false);
    ASSERT_TRUE(ParseSettings(FormatSettingsFile(s, form), true, back).ok);
    EXPECT_EQ(back, s);
  }
}

TEST(FormatRuntimeError, BeginsWithTheCode) {
  // Direction is left at its default, which the message words as "reading".
  LoadResult invalid;
  invalid.ok = false;
  invalid.errorCode = 106;
  invalid.line = 3;
  EXPECT_EQ(FormatRuntimeError(invalid, "toblix.cfg"),
            "Runtime error 106 reading toblix.cfg: invalid number on line 3");

  // No line is set here, and the message has none: the line number belongs to error 106.
  LoadResult denied;
  denied.ok = false;
  denied.errorCode = 5;
  EXPECT_EQ(FormatRuntimeError(denied, "toblix.cfg"),
            "Runtime error 5 reading toblix.cfg: file access denied");

  // The copy keeps ok false; the write direction turns "reading" into "creating".
  LoadResult noFolder = denied;
  noFolder.errorCode = 3;
  noFolder.direction = IoDirection::kWrite;
  EXPECT_EQ(FormatRuntimeError(noFolder, "gone/toblix.cfg"),
            "Runtime error 3 creating gone/toblix.cfg: path not found");
}

}  // namespace
}  // namespace toblix::config
