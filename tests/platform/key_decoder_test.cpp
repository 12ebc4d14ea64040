// The key decoder, key by key: what xterm, tmux, GNOME Terminal, rxvt, the Linux console and
// the terminals with the progressive keyboard protocol send for each key the program uses, the
// PC key it must become, and exactly when a lone Esc turns into a key.
#include "platform/key_decoder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

namespace toblix::platform {
namespace {

using screen::PcKey;
using Keys = std::vector<PcKey>;

// Feeds byte strings to a KeyDecoder and compares the PC keys that come out, with time handed in
// through Elapse so that no test has to wait. Most cases are table rows that Check runs on a new
// decoder, taking keys once before and once after the Esc delay, so a row also fixes when its keys
// come. CheckStates instead keeps one decoder through all its steps, because modifier and lock
// states build on earlier reports. The timing tests near the end call Feed and Elapse themselves
// to put bytes on either side of the deadline.
constexpr PcKey Ext(int scan) {
  return {0, static_cast<std::uint8_t>(scan)};
}
constexpr PcKey Char(int code) {
  return {static_cast<std::uint8_t>(code), 0};
}
// These four keys carry a character and a scan code, which sets them apart from Ctrl-letters with
// the same character: Enter is {13, 28}, while Char(13) would be {13, 0}.
constexpr PcKey kEsc{27, 1};
constexpr PcKey kEnter{13, 28};
constexpr PcKey kBackspace{8, 14};
constexpr PcKey kTab{9, 15};

// Modifiers known from outside the byte stream. The first flag matters by itself: ESC [23~ is scan
// code 84, Shift-F1, with the default state, but 133, F11, with kConsole.
constexpr HeldModifiers kConsole{true, false, false, false};
constexpr HeldModifiers kConsoleShift{true, true, false, false};
constexpr HeldModifiers kConsoleCtrl{true, false, true, false};

// Empties the decoder, so a second call returns just what has become a key since the first.
Keys TakeAll(KeyDecoder& decoder) {
  Keys keys;
  while (auto key = decoder.Take())
    keys.push_back(*key);
  return keys;
}

// One row of the tables. An empty key list is a real expectation: the bytes must be swallowed
// without typing anything.
struct Case {
  const char* what;
  std::string bytes;
  Keys keys;
  HeldModifiers held = {};
  bool afterDelay = false;  // the keys come only once the Esc delay has passed
};

// Makes a byte string readable in failure messages. Other bytes are given in decimal, so DEL
// appears as \x127.
std::string Printable(const std::string& bytes) {
  std::string out;
  // The unsigned type makes a byte such as 0xC3 print as 195 and not as a negative number.
  for (unsigned char c : bytes) {
    if (c == 0x1B) {
      out += "ESC ";
    } else if (c < 0x20 || c >= 0x7F) {
      out += "\\x" + std::to_string(c) + " ";
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

void Check(const Case& c, const std::vector<TerminfoKey>& terminfo = {}) {
  SCOPED_TRACE(std::string{c.what} + ": " + Printable(c.bytes));
  KeyDecoder decoder(terminfo);
  decoder.Feed(c.bytes, c.held);
  // This must come before Elapse; taken afterwards, a key that wrongly waited for the delay would
  // look the same as one that came at once.
  Keys now = TakeAll(decoder);
  decoder.Elapse(KeyDecoder::kEscDelay);
  Keys later = TakeAll(decoder);
  if (c.afterDelay) {
    EXPECT_EQ(now, Keys{});
    EXPECT_EQ(later, c.keys);
  } else {
    // Nothing may follow after the delay, which catches a sequence that gives its key but leaves a
    // part behind as a pending Esc.
    EXPECT_EQ(now, c.keys);
    EXPECT_EQ(later, Keys{});
  }
  // Whatever the input, no deadline may be left, or a caller that sleeps until the deadline would
  // wake for nothing.
  EXPECT_FALSE(decoder.TimeToDeadline());
}

std::vector<Case> FunctionKeyCases() {
  // The scan codes run on from F1 in blocks: 59 plain, 84 with Shift, 94 with Ctrl and 104 with
  // Alt. The modifier number in a sequence is one plus 1 for Shift, 2 for Alt and 4 for Ctrl, so 5
  // means Ctrl and 8 means all three, where Alt wins.
  std::vector<Case> cases = {
      {"xterm F1", "\033OP", {Ext(59)}},
      {"xterm F2", "\033OQ", {Ext(60)}},
      {"xterm F3", "\033OR", {Ext(61)}},
      {"xterm F4", "\033OS", {Ext(62)}},
      {"rxvt F1", "\033[11~", {Ext(59)}},
      {"rxvt F2", "\033[12~", {Ext(60)}},
      {"rxvt F3", "\033[13~", {Ext(61)}},
      {"rxvt F4", "\033[14~", {Ext(62)}},
      {"console F1", "\033[[A", {Ext(59)}, kConsole},
      {"console F2", "\033[[B", {Ext(60)}, kConsole},
      {"console F3", "\033[[C", {Ext(61)}, kConsole},
      {"console F4", "\033[[D", {Ext(62)}, kConsole},
      {"console F5", "\033[[E", {Ext(63)}, kConsole},
      {"console Ctrl-F1", "\033[[A", {Ext(94)}, kConsoleCtrl},
      {"console Ctrl-F5", "\033[[E", {Ext(98)}, kConsoleCtrl},
      {"console Ctrl-F10", "\033[21~", {Ext(103)}, kConsoleCtrl},
      {"xterm Shift-F1", "\033[1;2P", {Ext(84)}},
      {"xterm Shift-F4", "\033[1;2S", {Ext(87)}},
      {"xterm Ctrl-F1", "\033[1;5P", {Ext(94)}},
      {"xterm Alt-F1", "\033[1;3P", {Ext(104)}},
      {"xterm Alt-F4", "\033[1;3S", {Ext(107)}},
      {"old xterm Shift-F1", "\033O2P", {Ext(84)}},
      {"old xterm Ctrl-F2", "\033O5Q", {Ext(95)}},
      {"rxvt Ctrl-F1", "\033[11^", {Ext(94)}},
      {"rxvt Shift-F5", "\033[15$", {Ext(88)}},
      {"meta-prefixed Alt-F1", "\033\033OP", {Ext(104)}},
      {"rxvt and console Shift-F1", "\033[23~", {Ext(84)}},
      {"rxvt and console Shift-F2", "\033[24~", {Ext(85)}},
      {"console Shift-F1", "\033[23~", {Ext(84)}, kConsoleShift},
      {"console F11 without Shift", "\033[23~", {Ext(133)}, kConsole},
      {"xterm Shift-F11", "\033[23;2~", {Ext(135)}},
      {"Ctrl+Alt+Shift gives the Alt key", "\033[1;8P", {Ext(104)}},
  };
  // F5-F10 in the CSI number form, plain and with each modifier.
  const int numbers[] = {15, 17, 18, 19, 20, 21};
  // The numbers skip 16, so they come from a table while the scan codes simply count up: i = 1
  // gives ESC [17~ and code 64, F6.
  for (int i = 0; i < 6; ++i) {
    const std::string n = std::to_string(numbers[i]);
    cases.push_back({"F5-F10", "\033[" + n + "~", {Ext(63 + i)}});
    cases.push_back({"Shift-F5-F10", "\033[" + n + ";2~", {Ext(88 + i)}});
    cases.push_back({"Ctrl-F5-F10", "\033[" + n + ";5~", {Ext(98 + i)}});
    cases.push_back({"Alt-F5-F10", "\033[" + n + ";3~", {Ext(108 + i)}});
  }
  // Shift-F3..F10 as rxvt and the console send them.
  const int shifted[] = {25, 26, 28, 29, 31, 32, 33, 34};
  // These numbers have gaps as well: i = 2 gives ESC [28~ and code 88, Shift-F5. Shift itself is
  // not in the sequence; the number alone says it.
  for (int i = 0; i < 8; ++i) {
    cases.push_back(
        {"rxvt Shift-F3-F10", "\033[" + std::to_string(shifted[i]) + "~", {Ext(86 + i)}});
  }
  // The final letters P, Q, R and S stand for F1 to F4, so i = 2 gives ESC [1;5R and code 96,
  // Ctrl-F3.
  for (int i = 0; i < 4; ++i) {
    const std::string final(1, static_cast<char>('P' + i));
    cases.push_back({"Ctrl-F1-F4", "\033[1;5" + final, {Ext(94 + i)}});
  }
  return cases;
}

TEST(KeyDecoderTest, FunctionKeys) {
  for (const Case& c : FunctionKeyCases())
    Check(c);
}

TEST(KeyDecoderTest, CursorAndEditingKeys) {
  // The bytes for Left and Ctrl-Left are the same on the console, so those two rows differ only in
  // the held modifiers. Shift with a cursor key has no code of its own and gives the plain key.
  // Keypad keys in application mode type their character without a scan code.
  const Case cases[] = {
      {"Up", "\033[A", {Ext(72)}},
      {"Down", "\033[B", {Ext(80)}},
      {"Right", "\033[C", {Ext(77)}},
      {"Left", "\033[D", {Ext(75)}},
      {"Up, application mode", "\033OA", {Ext(72)}},
      {"Down, application mode", "\033OB", {Ext(80)}},
      {"Right, application mode", "\033OC", {Ext(77)}},
      {"Left, application mode", "\033OD", {Ext(75)}},
      {"Home", "\033[H", {Ext(71)}},
      {"End", "\033[F", {Ext(79)}},
      {"Home, application mode", "\033OH", {Ext(71)}},
      {"End, application mode", "\033OF", {Ext(79)}},
      {"Home, VT220", "\033[1~", {Ext(71)}},
      {"End, VT220", "\033[4~", {Ext(79)}},
      {"Home, rxvt", "\033[7~", {Ext(71)}},
      {"End, rxvt", "\033[8~", {Ext(79)}},
      {"Ins", "\033[2~", {Ext(82)}},
      {"Del", "\033[3~", {Ext(83)}},
      {"PgUp", "\033[5~", {Ext(73)}},
      {"PgDn", "\033[6~", {Ext(81)}},
      {"Ctrl-Left", "\033[1;5D", {Ext(115)}},
      {"Ctrl-Right", "\033[1;5C", {Ext(116)}},
      {"Ctrl-Left, rxvt", "\033Od", {Ext(115)}},
      {"Ctrl-Right, rxvt", "\033Oc", {Ext(116)}},
      {"Ctrl-Left, console", "\033[D", {Ext(115)}, kConsoleCtrl},
      {"Left, console", "\033[D", {Ext(75)}, kConsole},
      {"Ctrl-Home", "\033[1;5H", {Ext(119)}},
      {"Ctrl-PgUp", "\033[5;5~", {Ext(132)}},
      {"Alt-Up", "\033[1;3A", {Ext(152)}},
      {"Alt-Up, meta prefix", "\033\033[A", {Ext(152)}},
      {"Shift-Up is Up", "\033[1;2A", {Ext(72)}},
      {"Shift-Tab", "\033[Z", {Ext(15)}},
      {"keypad Enter", "\033OM", {kEnter}},
      {"keypad 7, application mode", "\033Ow", {Char('7')}},
      {"keypad minus, application mode", "\033Om", {Char('-')}},
  };
  for (const Case& c : cases)
    Check(c);
}

TEST(KeyDecoderTest, SingleBytes) {
  std::vector<Case> cases = {
      {"Backspace as BS", "\x08", {kBackspace}},
      {"Backspace as DEL", "\x7F", {kBackspace}},
      {"Tab", "\t", {kTab}},
      {"Enter as CR", "\r", {kEnter}},
      {"Ctrl-@ is the PC's Ctrl-2", std::string(1, '\0'), {Ext(3)}},
      {"a", "a", {Char('a')}},
      {"Z", "Z", {Char('Z')}},
      {"-", "-", {Char('-')}},
      {"blank", " ", {Char(' ')}},
      {"tilde", "~", {Char('~')}},
      {"a word", "Hi!", {Char('H'), Char('i'), Char('!')}},
  };
  // Every Ctrl-letter is its control code, Ctrl-C, Ctrl-S, Ctrl-Q, Ctrl-O, Ctrl-Z and Ctrl-J
  // (LF, which is not Enter) included.
  for (int code = 1; code <= 26; ++code) {
    // Codes 8, 9 and 13 are left out because they are Backspace, Tab and Enter, which also carry a
    // scan code and have their own rows above.
    if (code == 8 || code == 9 || code == 13) continue;
    cases.push_back({"Ctrl-letter", std::string(1, static_cast<char>(code)), {Char(code)}});
  }
  for (const Case& c : cases)
    Check(c);
}

TEST(KeyDecoderTest, AltKeys) {
  // The letters stand in keyboard order, because scan codes follow the rows of keys: 16 to 25, 30
  // to 38 and 44 to 50. The two arrays must be changed together, as index i ties a letter to its
  // code.
  const char letters[] = "qwertyuiopasdfghjklzxcvbnm";
  const int scans[] = {16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 30, 31, 32,
                       33, 34, 35, 36, 37, 38, 44, 45, 46, 47, 48, 49, 50};
  std::vector<Case> cases;
  for (int i = 0; i < 26; ++i) {
    // A lower-case letter after Esc completes the key at once, so these rows do not wait for the
    // delay.
    cases.push_back({"Alt-letter", std::string{"\033"} + letters[i], {Ext(scans[i])}});
    // ESC O is also the start of a sequence, so Alt-Shift-O waits for the delay.
    const char upper = static_cast<char>(letters[i] - 'a' + 'A');
    cases.push_back(
        {"Alt-Shift-letter", std::string{"\033"} + upper, {Ext(scans[i])}, {}, upper == 'O'});
  }
  // Alt keys have no character, just a scan code, even for digits and Enter. An Alt key without a
  // code types nothing, rather than falling back to the bare character. Before Ctrl-C, however,
  // Esc counts as a key of its own, so neither of the two is lost.
  const Case others[] = {
      {"Alt-X", "\033x", {Ext(45)}},
      {"Alt-P", "\033p", {Ext(25)}},
      {"Alt-minus is scan code 12", "\033-", {Ext(12)}},
      {"Alt-Backspace as DEL is scan code 14", "\033\x7F", {Ext(14)}},
      {"Alt-Backspace as BS is scan code 14", "\033\x08", {Ext(14)}},
      {"Alt-1", "\0331", {Ext(120)}},
      {"Alt-0", "\0330", {Ext(129)}},
      {"Alt-Enter", "\033\r", {Ext(28)}},
      {"Alt-Tab", "\033\t", {Ext(165)}},
      {"Alt-[ alone waits for the delay", "\033[", {Ext(26)}, {}, true},
      {"Alt with a key the PC has no code for is swallowed", "\033!", {}},
      {"Esc just before Ctrl-C", "\033\x03", {kEsc, Char(3)}},
  };
  cases.insert(cases.end(), std::begin(others), std::end(others));
  for (const Case& c : cases)
    Check(c);
}

TEST(KeyDecoderTest, UnknownSequencesAreSwallowedWhole) {
  // The rows with a key after the unknown part show that the decoder stops exactly at its end and
  // neither eats the next key nor types leftover digits. A new Esc or a control byte ends an
  // unfinished sequence and is then read in its own right. The overlong row makes sure that a
  // sequence past any length limit is still swallowed up to its final character.
  const Case cases[] = {
      {"unknown number", "\033[99~", {}},
      {"unknown number then a key", "\033[99~a", {Char('a')}},
      {"device attributes report", "\033[?1;2c", {}},
      {"bracketed paste start", "\033[200~", {}},
      {"focus in", "\033[I", {}},
      {"unknown letter with modifier", "\033[1;5X", {}},
      {"modifier value too large", "\033[1;300A", {}},
      {"modifier value zero", "\033[1;0A", {}},
      {"cursor style report", "\033[2 q", {}},
      {"overlong", "\033[" + std::string(100, '1') + "~x", {Char('x')}},
      {"broken off by a new sequence", "\033[1;\033[A", {Ext(72)}},
      {"broken off by a control byte", "\033[1\r", {kEnter}},
      {"two keys in one read", "\033[A\033[B", {Ext(72), Ext(80)}},
  };
  for (const Case& c : cases)
    Check(c);
}

// The protocol's reports for every key of the table: the same PC keys as the legacy forms,
// whatever lock is on, and nothing for releases or keys the PC does not have.
std::vector<Case> ProtocolCases() {
  // A report has the form ESC [key;modifiers:event;text u. The modifiers are again one plus bits,
  // with 64 for Caps Lock and 128 for Num Lock added, so 69 is Ctrl with Caps Lock. Event 1 is a
  // press, 2 a repeat and 3 a release; if absent, it counts as a press. Text, when given, decides
  // the character; without it, letters follow Shift and Caps Lock, which cancel each other, and
  // Shift-1 stays unknown since the layout is not known.
  std::vector<Case> cases = {
      {"a with its text", "\033[97;;97u", {Char('a')}},
      {"Shift-a types the text A", "\033[97;2;65u", {Char('A')}},
      {"Caps Lock a types the text A", "\033[97;65;65u", {Char('A')}},
      {"Shift-1 types the layout's text", "\033[49;2;33u", {Char('!')}},
      {"a key with text of the upper half", "\033[233;;233u", {Char(0x82)}},
      {"text without a known key", "\033[0;;233u", {Char(0x82)}},
      {"a without text", "\033[97u", {Char('a')}},
      {"Shift-a without text", "\033[97;2u", {Char('A')}},
      {"Caps Lock a without text", "\033[97;65u", {Char('A')}},
      {"Shift with Caps Lock a without text", "\033[97;66u", {Char('a')}},
      {"Shift-1 without text is unknown", "\033[49;2u", {}},
      {"a repeat types again", "\033[97;1:2;97u", {Char('a')}},
      {"a release", "\033[97;1:3u", {}},
      {"Ctrl-C", "\033[99;5u", {Char(3)}},
      {"Ctrl-Shift-C", "\033[99;6u", {Char(3)}},
      {"Ctrl-C with Caps Lock", "\033[99;69u", {Char(3)}},
      {"Ctrl-J", "\033[106;5u", {Char(10)}},
      {"Ctrl-H as today", "\033[104;5u", {kBackspace}},
      {"Ctrl-Space", "\033[32;5u", {Ext(3)}},
      {"Ctrl-2", "\033[50;5u", {Ext(3)}},
      {"Ctrl-[", "\033[91;5u", {kEsc}},
      {"Ctrl-\\", "\033[92;5u", {Char(28)}},
      {"Ctrl-1 has no control code", "\033[49;5u", {Char('1')}},
      {"Alt-Shift-X", "\033[120;4u", {Ext(45)}},
      {"Alt-X with its text", "\033[120;3;120u", {Ext(45)}},
      {"Alt-1", "\033[49;3u", {Ext(120)}},
      {"Alt-0", "\033[48;3u", {Ext(129)}},
      {"Alt-minus", "\033[45;3u", {Ext(12)}},
      {"Ctrl-Alt-X is Alt-X", "\033[120;7u", {Ext(45)}},
      {"Esc at once", "\033[27u", {kEsc}},
      {"Esc released", "\033[27;1:3u", {}},
      {"Alt-Esc", "\033[27;3u", {Ext(1)}},
      {"Enter", "\033[13u", {kEnter}},
      {"Enter with Num Lock", "\033[13;129u", {kEnter}},
      {"Alt-Enter", "\033[13;3u", {Ext(28)}},
      {"Ctrl-Enter", "\033[13;5u", {{10, 28}}},
      {"Tab", "\033[9u", {kTab}},
      {"Shift-Tab", "\033[9;2u", {Ext(15)}},
      {"Alt-Tab", "\033[9;3u", {Ext(165)}},
      {"Backspace", "\033[127u", {kBackspace}},
      {"Alt-Backspace", "\033[127;3u", {Ext(14)}},
      {"Ctrl-Backspace", "\033[127;5u", {{127, 14}}},
      {"F1", "\033[P", {Ext(59)}},
      {"F1 with Caps Lock", "\033[1;65P", {Ext(59)}},
      {"F1 released", "\033[1;1:3P", {}},
      {"F3", "\033[13~", {Ext(61)}},
      {"Ctrl-F1 with Num Lock", "\033[1;133P", {Ext(94)}},
      {"Shift-F2 as a press", "\033[1;2:1Q", {Ext(85)}},
      {"F5 repeated", "\033[15;1:2~", {Ext(63)}},
      {"F5 released", "\033[15;1:3~", {}},
      {"Alt-F10 with Caps Lock", "\033[21;67~", {Ext(113)}},
      {"Up with Num Lock", "\033[1;129A", {Ext(72)}},
      {"Up released", "\033[1;1:3A", {}},
      {"Ctrl-Left", "\033[1;5D", {Ext(115)}},
      {"Del with Caps Lock", "\033[3;65~", {Ext(83)}},
      {"keypad 1 with Num Lock", "\033[57400;129;49u", {Char('1')}},
      {"keypad 1 without Num Lock is End", "\033[57400u", {Ext(79)}},
      {"keypad 5 without Num Lock", "\033[57404u", {}},
      {"keypad 5 with Num Lock", "\033[57404;129u", {Char('5')}},
      {"keypad decimal without Num Lock is Del", "\033[57409u", {Ext(83)}},
      {"keypad Ctrl-7 is Ctrl-Home", "\033[57406;133u", {Ext(119)}},
      {"keypad plus", "\033[57413;129;43u", {Char('+')}},
      {"keypad End", "\033[57424u", {Ext(79)}},
      {"keypad Enter", "\033[57414u", {kEnter}},
      {"F13", "\033[57376u", {}},
      {"Caps Lock key", "\033[57358;65u", {}},
      {"Shift key", "\033[57441;2u", {}},
      {"Ctrl key", "\033[57442;5u", {}},
      {"Alt key released", "\033[57443;3:3u", {}},
      {"bad event type", "\033[97;1:4u", {}},
      {"text beyond Unicode", "\033[97;;1114112u", {}},
      {"no key number", "\033[;5u", {}},
      {"two reports in one read",
       "\033[104;;104u\033[104;1:3u\033[105;;105u",
       {Char('h'), Char('i')}},
  };
  const char letters[] = "qwertyuiopasdfghjklzxcvbnm";
  const int scans[] = {16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 30, 31, 32,
                       33, 34, 35, 36, 37, 38, 44, 45, 46, 47, 48, 49, 50};
  // The key number is the lower-case letter's code, so x is sent as 120. Alt gives the scan code
  // and Ctrl the letter's place in the alphabet, as c gives 3; h, i and m give the full Backspace,
  // Tab and Enter keys, as their single bytes do.
  for (int i = 0; i < 26; ++i) {
    const std::string code = std::to_string(static_cast<int>(letters[i]));
    cases.push_back({"Alt-letter", "\033[" + code + ";3u", {Ext(scans[i])}});
    cases.push_back({"Ctrl-letter",
                     "\033[" + code + ";5u",
                     {letters[i] == 'h'   ? kBackspace
                      : letters[i] == 'i' ? kTab
                      : letters[i] == 'm' ? kEnter
                                          : Char(letters[i] - 'a' + 1)}});
  }
  const int numbers[] = {15, 17, 18, 19, 20, 21};
  // A lock bit must not change which key it is, and a release must type nothing even with a
  // modifier in it, or each function key would act twice.
  for (int i = 0; i < 6; ++i) {
    const std::string n = std::to_string(numbers[i]);
    cases.push_back({"F5-F10 pressed", "\033[" + n + ";1:1~", {Ext(63 + i)}});
    cases.push_back({"Ctrl-F5-F10 with Caps Lock", "\033[" + n + ";69~", {Ext(98 + i)}});
    cases.push_back({"Alt-F5-F10 released", "\033[" + n + ";3:3~", {}});
  }
  return cases;
}

TEST(KeyDecoderTest, KeyboardProtocolReports) {
  for (const Case& c : ProtocolCases())
    Check(c);
}

// Builds the expected state. The last member is false in every expectation, so the decoder must
// leave it alone.
screen::ShiftFlags Flags(bool alt, bool ctrl, bool caps = false, bool num = false) {
  return {alt, ctrl, caps, num, false};
}

// One step of a longer story: the bytes to feed and the state expected after them, with all
// earlier steps still in effect.
struct StateStep {
  const char* what;
  std::string bytes;
  screen::ShiftFlags after;
};

// Runs the steps in order on one decoder, so moving or removing a step changes what the later ones
// start from.
void CheckStates(std::initializer_list<StateStep> steps) {
  KeyDecoder decoder;
  for (const StateStep& step : steps) {
    SCOPED_TRACE(std::string{step.what} + ": " + Printable(step.bytes));
    decoder.Feed(step.bytes);
    // The keys are thrown away here, since the state must be right whether or not a step types
    // anything.
    TakeAll(decoder);
    EXPECT_EQ(decoder.ReportedShiftState(), step.after);
  }
  // Forgetting must clear locks as well as modifiers, whatever the last step left on.
  decoder.ForgetReportedState();
  EXPECT_EQ(decoder.ReportedShiftState(), Flags(false, false));
}

// Modifier keys as kitty reports them (the state before each event), and as a terminal that
// reports the state after each event does.
TEST(KeyDecoderTest, KeyboardProtocolModifierKeys) {
  // With the state before the event, a press of Ctrl says that nothing is held, and its release
  // says that Ctrl is. The decoder must therefore add or remove the key itself, and count left and
  // right apart: letting go of the left Ctrl leaves Ctrl on while the right one is down. Reports
  // of ordinary keys then correct the picture, so a release missed elsewhere does not leave Ctrl
  // stuck.
  CheckStates({
      {"Ctrl pressed", "\033[57442u", Flags(false, true)},
      {"Ctrl repeats while held", "\033[57442;5:2u", Flags(false, true)},
      {"Ctrl released", "\033[57442;5:3u", Flags(false, false)},
      {"Alt pressed", "\033[57443u", Flags(true, false)},
      {"Alt released", "\033[57443;3:3u", Flags(false, false)},
      {"left Ctrl", "\033[57442u", Flags(false, true)},
      {"and right Ctrl", "\033[57448;5u", Flags(false, true)},
      {"left let go, right still held", "\033[57442;5:3u", Flags(false, true)},
      {"right let go", "\033[57448;5:3u", Flags(false, false)},
      {"Ctrl, then Alt", "\033[57442u\033[57443;5u", Flags(true, true)},
      {"a key report says both are up", "\033[97;1:3u", Flags(false, false)},
      {"Meta counts as Alt", "\033[57446u", Flags(true, false)},
      {"Meta let go", "\033[57446;33:3u", Flags(false, false)},
      {"Shift is not tracked", "\033[57441u", Flags(false, false)},
      {"Ctrl held before the protocol came on", "\033[99;5u", Flags(false, true)},
      {"a plain cursor key", "\033[A", Flags(false, false)},
  });
  // Here the report already includes the change, so a press says 5 and a release says 1. The
  // result must be the same, which means the decoder cannot just copy the number from a modifier
  // key's own report.
  CheckStates({
      {"Ctrl pressed, with Ctrl", "\033[57442;5u", Flags(false, true)},
      {"Ctrl released, without", "\033[57442;1:3u", Flags(false, false)},
      {"Alt pressed, with Alt", "\033[57449;3u", Flags(true, false)},
      {"Alt released, without", "\033[57449;1:3u", Flags(false, false)},
  });
}

// What a lock key's own reports say of its lock varies (kitty has sent both of the first two
// forms); its release switches the lock over, and every other key report tells it as it is.
TEST(KeyDecoderTest, KeyboardProtocolLocks) {
  // The two releases of Caps Lock are the same bytes, ESC [57358;65:3u, yet the first turns the
  // lock on and the second turns it off. What counts is the state before, not the number in the
  // report. In the row with both locks, 197 is one plus 4, 64 and 128.
  CheckStates({
      {"Caps Lock pressed, said off", "\033[57358u", Flags(false, false)},
      {"released: on", "\033[57358;65:3u", Flags(false, false, true)},
      {"a key with Caps Lock on", "\033[97;65:3u", Flags(false, false, true)},
      {"pressed again, said on", "\033[57358;65u", Flags(false, false, true)},
      {"released, still said on: off", "\033[57358;65:3u", Flags(false, false)},
      {"Num Lock on", "\033[57360u\033[57360;129:3u", Flags(false, false, false, true)},
      {"Num Lock off", "\033[57360;129u\033[57360;129:3u", Flags(false, false)},
      {"Ctrl-F1 with both locks", "\033[1;197P\033[1;197:3P", Flags(false, true, true, true)},
      {"a plain cursor key", "\033[A", Flags(false, false)},
  });
  // While the lock key is down, another key's report must not change the lock: if its 65 turned
  // Caps Lock on, the release that follows would switch it off again. The last two rows check this
  // by expecting off during the hold and on after it.
  CheckStates({
      {"Caps Lock pressed, said on", "\033[57358;65u", Flags(false, false)},
      {"released: on", "\033[57358;65:3u", Flags(false, false, true)},
      {"pressed again", "\033[57358;65u", Flags(false, false, true)},
      {"released, said off: off", "\033[57358;1:3u", Flags(false, false)},
      {"held with a key typed meanwhile", "\033[57358u\033[97;65;65u", Flags(false, false)},
      {"and released: on", "\033[57358;65:3u", Flags(false, false, true)},
  });
}

TEST(KeyDecoderTest, AnswersToTheKeyboardProtocolQuery) {
  using Answer = KeyDecoder::ProtocolAnswer;
  struct Row {
    const char* what;
    std::string bytes;
    Answer answer;
  };
  // Terminals answer the device attributes query even without the protocol, so that answer
  // arriving first means the flags answer will not come. The order decides: flags after device
  // attributes no longer change the result.
  const Row rows[] = {
      {"no answer yet", "", Answer::kNone},
      {"flags, then device attributes", "\033[?0u\033[?62;22c", Answer::kSupported},
      {"flags already set", "\033[?27u", Answer::kSupported},
      {"device attributes only", "\033[?62;22c", Answer::kUnsupported},
      {"the first answer decides", "\033[?1;2c\033[?0u", Answer::kUnsupported},
      {"a flags answer without flags", "\033[?u", Answer::kNone},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    KeyDecoder decoder;
    decoder.Feed(row.bytes);
    EXPECT_EQ(decoder.KeyboardProtocolAnswer(), row.answer);
    // An answer from the terminal is not typing, so it must not end up among the keys.
    EXPECT_FALSE(decoder.HasKey());
  }
  KeyDecoder decoder;
  // An answer may arrive in the middle of typing; the keys on both sides must survive in their
  // order.
  decoder.Feed("a\033[?0ux");
  EXPECT_EQ(TakeAll(decoder), (Keys{Char('a'), Char('x')}));
  EXPECT_EQ(decoder.KeyboardProtocolAnswer(), Answer::kSupported);
  // Zero is a real answer, meaning no flags are set, and differs from nullopt, which means the
  // terminal has not said.
  EXPECT_EQ(decoder.KeyboardProtocolFlags(), 0u);
  // After the push the flags are forgotten until the terminal says which it took.
  decoder.ForgetReportedState();
  EXPECT_EQ(decoder.KeyboardProtocolFlags(), std::nullopt);
  decoder.Feed("\033[?27u");
  EXPECT_EQ(decoder.KeyboardProtocolFlags(), 27u);
  // Whether the protocol is supported outlasts ForgetReportedState; just the flags and the shift
  // state start anew.
  EXPECT_EQ(decoder.KeyboardProtocolAnswer(), Answer::kSupported);
}

TEST(KeyDecoderTest, Utf8InputBecomesCodePage437) {
  // Characters go through the code page table, but a result below 0x20 is dropped: the smiley has
  // code 1, which a program would read as Ctrl-A. Malformed input types nothing, yet a good byte
  // after it is kept, as the bracket after 0xC3 shows. The overlong form 0xC0 0xAF must not be
  // accepted as a slash.
  const Case cases[] = {
      {"e acute", "\xC3\xA9", {Char(0x82)}},
      {"u umlaut", "\xC3\xBC", {Char(0x81)}},
      {"pound sign", "\xC2\xA3", {Char(0x9C)}},
      {"box corner", "\xE2\x95\x94", {Char(0xC9)}},
      {"Greek beta as sharp s", "\xCE\xB2", {Char(0xE1)}},
      {"euro sign has no code", "\xE2\x82\xAC", {}},
      {"smiley must not type Ctrl-A", "\xE2\x98\xBA", {}},
      {"emoji", "\xF0\x9F\x98\x80", {}},
      {"cut short by ASCII", "\xC3(", {Char('(')}},
      {"overlong form", "\xC0\xAF", {}},
      {"lone continuation byte", "\xA9x", {Char('x')}},
      {"surrogate", "\xED\xA0\x80", {}},
  };
  for (const Case& c : cases)
    Check(c);
}

TEST(KeyDecoderTest, Latin1Input) {
  // In this encoding each byte is a whole character, so 0xE9 does not wait for more bytes as it
  // would in UTF-8.
  KeyDecoder decoder({}, InputEncoding::kLatin1);
  decoder.Feed("\xE9\xFC\xA4");
  // The third byte is the currency sign, which has no code page 437 code and is dropped without
  // disturbing the others.
  EXPECT_EQ(TakeAll(decoder), (Keys{Char(0x82), Char(0x81)}));
}

TEST(KeyDecoderTest, TerminfoStringsComeFirst) {
  // On this terminal Esc and Tab mean Shift-Tab, though without terminfo the same bytes are
  // Alt-Tab, code 165. The terminfo string has to win over the built-in meaning.
  const std::vector<TerminfoKey> linux = {{"kcbt", "\033\t"}, {"kf1", "\033[[A"}};
  Check({"console back tab", "\033\t", {Ext(15)}}, linux);
  Check({"console F1 still", "\033[[A", {Ext(59)}}, linux);
  Check({"a form only terminfo knows", "\033[M", {Ext(62)}}, {{"kf4", "\033[M"}});
  // An extra Esc before a terminfo string still works as Alt: F4 is 62, and with Alt it is 107.
  Check({"terminfo strings are whole keys", "\033\033[M", {Ext(107)}}, {{"kf4", "\033[M"}});
  Check({"capabilities the decoder does not use", "\033[M", {}}, {{"kmous", "\033[M"}});
  // A single-byte string could take over an ordinary key: here Backspace would turn into Del.
  Check({"single-byte strings are ignored", "\x08", {kBackspace}}, {{"kdch1", "\x08"}});
}

TEST(KeyDecoderTest, TerminfoCapabilitiesNameTheKeys) {
  // The names are what a caller needs to look up in terminfo to build the decoder's key list. The
  // test takes a sample, not the full set, so adding capabilities does not break it.
  std::vector<std::string_view> names(KeyDecoder::TerminfoCapabilities().begin(),
                                      KeyDecoder::TerminfoCapabilities().end());
  for (std::string_view name : {"kf1", "kf10", "kcuu1", "khome", "kdch1", "kcbt", "kLFT5"}) {
    EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
  }
}

TEST(KeyDecoderTest, LoneEscBecomesAKeyExactlyAtTheDelay) {
  KeyDecoder decoder;
  decoder.Feed("\033");
  EXPECT_EQ(decoder.TimeToDeadline(), KeyDecoder::kEscDelay);
  // One unit short of the delay nothing may happen yet, and the remaining time must say exactly 1,
  // so a caller that waits for that long wakes at the right moment.
  decoder.Elapse(KeyDecoder::kEscDelay - 1);
  EXPECT_FALSE(decoder.HasKey());
  EXPECT_EQ(decoder.TimeToDeadline(), 1);
  decoder.Elapse(1);
  EXPECT_EQ(TakeAll(decoder), Keys{kEsc});
  EXPECT_FALSE(decoder.TimeToDeadline());
}

TEST(KeyDecoderTest, EscThenLetterWithinTheDelayIsAltLetter) {
  KeyDecoder decoder;
  decoder.Feed("\033");
  // The last moment at which the letter still joins the Esc; one more unit would make them two
  // keys.
  decoder.Elapse(KeyDecoder::kEscDelay - 1);
  decoder.Feed("x");
  EXPECT_EQ(TakeAll(decoder), Keys{Ext(45)});
}

TEST(KeyDecoderTest, EscThenLetterAfterTheDelayAreTwoKeys) {
  KeyDecoder decoder;
  decoder.Feed("\033");
  // Once the delay has passed, Esc has already become a key and cannot be taken back, so the x
  // that follows is plain text.
  decoder.Elapse(KeyDecoder::kEscDelay);
  decoder.Feed("x");
  EXPECT_EQ(TakeAll(decoder), (Keys{kEsc, Char('x')}));
}

TEST(KeyDecoderTest, EachByteOfASplitSequenceRestartsTheDelay) {
  KeyDecoder decoder;
  // The waits add up to far more than one delay, but each is one unit short of it. Timing from the
  // first Esc would break the sequence on a slow line and type its parts as keys.
  for (std::string_view part : {"\033", "[", "1", ";", "5"}) {
    decoder.Feed(part);
    decoder.Elapse(KeyDecoder::kEscDelay - 1);
  }
  EXPECT_FALSE(decoder.HasKey());
  // The letter completes ESC [1;5D, which is Ctrl-Left, code 115.
  decoder.Feed("D");
  EXPECT_EQ(TakeAll(decoder), Keys{Ext(115)});
}

TEST(KeyDecoderTest, SequenceCutOffBySilenceIsSwallowed) {
  KeyDecoder decoder;
  // Unlike a lone Esc or ESC [, this beginning matches nothing a user could have typed as one key,
  // so silence discards it without giving an Esc.
  decoder.Feed("\033[1;");
  decoder.Elapse(KeyDecoder::kEscDelay);
  EXPECT_EQ(TakeAll(decoder), Keys{});
  EXPECT_FALSE(decoder.TimeToDeadline());
}

TEST(KeyDecoderTest, EscPressedTwiceOrThrice) {
  KeyDecoder decoder;
  // Two Escs have to wait, because they may also start an Alt key with a meta prefix, such as ESC
  // ESC [A for Alt-Up.
  decoder.Feed("\033\033");
  decoder.Elapse(KeyDecoder::kEscDelay);
  EXPECT_EQ(TakeAll(decoder), (Keys{kEsc, kEsc}));
  decoder.Feed("\033\033\033");
  decoder.Elapse(KeyDecoder::kEscDelay);
  EXPECT_EQ(TakeAll(decoder), (Keys{kEsc, kEsc, kEsc}));
  // With a letter after them the wait is over at once: the first Esc stands alone and the second
  // joins the x as Alt-X.
  decoder.Feed("\033\033x");
  EXPECT_EQ(TakeAll(decoder), (Keys{kEsc, Ext(45)}));
}

TEST(KeyDecoderTest, NoDeadlineWithoutAPendingSequence) {
  KeyDecoder decoder;
  EXPECT_FALSE(decoder.TimeToDeadline());
  decoder.Feed("a\xC3");  // half a UTF-8 character waits for its other half, not for time
  // A deadline here would have nothing to decide, since an incomplete character cannot turn into
  // an Esc key.
  EXPECT_FALSE(decoder.TimeToDeadline());
  decoder.Feed("\xA9");
  // The two halves came in separate calls to Feed, so the decoder must keep the first byte between
  // calls.
  EXPECT_EQ(TakeAll(decoder), (Keys{Char('a'), Char(0x82)}));
}

}  // namespace
}  // namespace toblix::platform
