// The transmit editor driven the way the key dispatcher drives it: the transmit window made
// current at the TransmitCursor, BeginKey, one key, the cursor moved to the editor's column
// and row and saved. What reaches the TNC is recorded by a fake serial device.
#include "session/transmit_editor.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "base/serial_device.hpp"
#include "screen/send_timeout_report.hpp"
#include "screen/session_windows.hpp"
#include "screen/window_stack.hpp"
#include "session/error_beep.hpp"
#include "support/console_fixture.hpp"
#include "tnc/serial_port.hpp"

namespace toblix::session {
namespace {

class RecordingDevice : public tnc::SerialDevice {
 public:
  tnc::OpenResult Open(int, const tnc::LineParameters&, tnc::RxRing&) override {
    return tnc::OpenResult::Success("/dev/ttyS0");
  }
  void Close() override {}
  tnc::SendResult Send(std::uint8_t b, Millis) override {
    sent.push_back(static_cast<char>(b));
    return tnc::SendResult::kSent;
  }
  std::string sent;
};

using Key = void (TransmitEditor::*)();

std::string TrimRight(std::string text) {
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

std::string Letters(int count) {
  std::string text;
  for (int i = 0; i < count; ++i)
    text += static_cast<char>('a' + i % 26);
  return text;
}

class TransmitEditorTest : public testing::ConsoleTest {
 protected:
  void SetUp() override { ASSERT_TRUE(port.OpenPort(1, 9600, 'N', 8, 1)); }

  // A session in another mode starts with word wrap off, as SessionState does.
  void UseMode(std::string_view word) {
    mode = word;
    state.WordWrap = IsPacket(mode);
  }

  template <typename Action>
  void Drive(Action action) {
    screen::SelectTransmitWindow(console, settings, state.TransmitCursor, state.InsertMode);
    editor.BeginKey();
    action();
    console.MoveCursor(editor.Column(), editor.Row());
    state.TransmitCursor = {console.CursorX(), console.CursorY()};
  }
  void Type(std::string_view text) {
    for (char c : text)
      Drive([&] { editor.Type(c); });
  }
  void Press(Key key, int times = 1) {
    for (int i = 0; i < times; ++i)
      Drive([&] { (editor.*key)(); });
  }
  // A new session in the current mode on a clear window.
  void FreshSession() {
    state = SessionState(IsPacket(mode));
    editor.Reset();
    histories.ClearHistories();
    device.sent.clear();
    console.SetWindow(1, 19, 80, 22);
    console.ClearWindow();
  }
  // Puts the cursor where the next key finds it, as a saved TransmitCursor.
  void CursorTo(int column, int row = 1) { state.TransmitCursor = {column, row}; }

  std::string Line() const { return std::string(state.CurrentLine.view()); }
  std::string Carry() const { return std::string(editor.WrapCarry().view()); }
  std::string WindowRow(int row) const { return TrimRight(Row(18 + row)); }
  std::vector<std::string> Stored() const {
    std::vector<std::string> lines;
    const TransmitHistory& history = histories.transmit;
    for (int i = 0; i < history.Count(); ++i)
      lines.emplace_back(history.Line(history.Oldest() + i).view());
    return lines;
  }
  std::size_t Beeps() const { return terminal.tones.size(); }
  // The cursor's row holds exactly CurrentLine, blank beyond it.
  void ExpectRowShowsTheLine() const {
    std::string expected = Line();
    expected.resize(80, ' ');
    EXPECT_EQ(Row(18 + state.TransmitCursor.y), expected)
        << "row " << state.TransmitCursor.y << " against CurrentLine \"" << Line() << "\"";
  }

  config::Settings settings;
  RecordingDevice device;
  screen::ConsoleTimeoutReport timeouts{console};
  tnc::SerialPort port{device, timeouts};
  screen::WindowStack windows{console};
  ModeWord mode{"packet"};
  const KeyBarLabels keyBar{};  // the editor draws no key bar
  SessionServices services{console, windows, settings, port, mode, keyBar};
  SessionState state{true};
  Histories histories;
  TransmitEditor editor{services, state, histories};
};

using Strings = std::vector<std::string>;

// ---- without word wrap: every key goes to the TNC as it is typed ----

TEST_F(TransmitEditorTest, AmtorSendsEachCharacterAsTypedAndStoresTheLineAtEnter) {
  UseMode("amtor");
  Type("C");
  EXPECT_EQ(device.sent, "C");
  Type("Q");
  EXPECT_EQ(device.sent, "CQ");
  Press(&TransmitEditor::Enter);
  EXPECT_EQ(device.sent, "CQ\r");
  EXPECT_EQ(WindowRow(1), "CQ");
  EXPECT_EQ(Stored(), Strings{"CQ"});
  EXPECT_EQ(Line(), "");
  EXPECT_EQ(state.TransmitCursor, (Position{1, 2}));
}

// In overwrite mode too: the cursor has wrapped to the next row, and going on with the same
// line would overwrite it from its start.
TEST_F(TransmitEditorTest, EightiethCharacterEndsTheScreenLineWithoutACr) {
  const std::string first = Letters(80);
  for (bool insert : {true, false}) {
    SCOPED_TRACE(insert ? "insert" : "overwrite");
    UseMode("amtor");
    FreshSession();
    state.InsertMode = insert;
    Type(first);
    EXPECT_EQ(Stored(), Strings{first});
    EXPECT_EQ(state.TransmitCursor, (Position{1, 2}));
    Type("yz");
    EXPECT_EQ(Line(), "yz");
    EXPECT_EQ(WindowRow(1), first);
    EXPECT_EQ(WindowRow(2), "yz");
    EXPECT_EQ(state.TransmitCursor, (Position{3, 2}));
    Press(&TransmitEditor::Enter);
    EXPECT_EQ(device.sent, first + "yz\r");
    EXPECT_EQ(Stored(), (Strings{first, "yz"}));
  }
}

TEST_F(TransmitEditorTest, ScreenLineBreakOnTheBottomRowScrollsTheWindow) {
  UseMode("rtty");
  for (std::string_view text : {"one", "two", "three"}) {
    Type(text);
    Press(&TransmitEditor::Enter);
  }
  Type(Letters(80));
  Type("x");
  EXPECT_EQ(WindowRow(1), "two");
  EXPECT_EQ(WindowRow(2), "three");
  EXPECT_EQ(WindowRow(3), Letters(80));
  EXPECT_EQ(WindowRow(4), "x");
  EXPECT_EQ(state.TransmitCursor, (Position{2, 4}));
  EXPECT_EQ(TrimRight(Row(23)), "") << "nothing written below the window";
}

TEST_F(TransmitEditorTest, BackspaceSendsItsByteOnlyWithoutWordWrap) {
  struct Case {
    std::string_view mode;
    bool wordWrap;
    std::string expected;
  };
  for (const Case& c : {Case{"packet", true, ""}, Case{"packet", false, "\b"},
                        Case{"amtor", false, "\b"}, Case{"cw", false, "\b"}}) {
    SCOPED_TRACE(std::string(c.mode) + (c.wordWrap ? " wrap" : " no wrap"));
    mode = c.mode;
    state.WordWrap = c.wordWrap;
    state.CurrentLine.Clear();
    device.sent.clear();
    Press(&TransmitEditor::Backspace);  // on an empty line
    EXPECT_EQ(device.sent, c.expected);
  }
}

TEST_F(TransmitEditorTest, BackspaceAtColumnOneRemovesTheFirstCharacter) {
  Type("abc");
  Press(&TransmitEditor::Home);
  Press(&TransmitEditor::Backspace);
  EXPECT_EQ(Line(), "bc");
  EXPECT_EQ(WindowRow(1), "bc");
  EXPECT_EQ(state.TransmitCursor, (Position{1, 1}));
}

TEST_F(TransmitEditorTest, DelRemovesAtTheCursorAndSendsNothing) {
  UseMode("amtor");
  Type("abc");
  device.sent.clear();
  CursorTo(2);
  Press(&TransmitEditor::Delete);
  EXPECT_EQ(Line(), "ac");
  EXPECT_EQ(WindowRow(1), "ac");
  EXPECT_EQ(device.sent, "");
  Press(&TransmitEditor::Delete, 3);  // the last one finds nothing under the cursor
  EXPECT_EQ(Line(), "a");
}

TEST_F(TransmitEditorTest, EndMovesPastTheLine) {
  Type("hello");
  CursorTo(2);
  Press(&TransmitEditor::End);
  EXPECT_EQ(state.TransmitCursor, (Position{6, 1}));
  EXPECT_EQ(device.sent, "");
}

// ---- word wrap: whole lines at Enter or at column 79 ----

TEST_F(TransmitEditorTest, WordWrapSendsNothingUntilEnter) {
  Type("hello world");
  Press(&TransmitEditor::Backspace);
  EXPECT_EQ(device.sent, "");
  Press(&TransmitEditor::Enter);
  EXPECT_EQ(device.sent, "hello worl\r");
  EXPECT_EQ(Stored(), Strings{"hello worl"});
  EXPECT_EQ(Line(), "");
  EXPECT_EQ(state.TransmitCursor, (Position{1, 2}));
}

TEST_F(TransmitEditorTest, BlankTypedAtColumn79SendsTheLineAtOnce) {
  const std::string full = Letters(78) + " ";
  Type(full);
  EXPECT_EQ(device.sent, full + "\r");
  EXPECT_EQ(Stored(), Strings{full});
  EXPECT_EQ(state.TransmitCursor, (Position{1, 2}));
  Type("next");
  EXPECT_EQ(device.sent, full + "\r");
  EXPECT_EQ(Line(), "next");
  EXPECT_EQ(WindowRow(1), TrimRight(full));
  EXPECT_EQ(WindowRow(2), "next");
  EXPECT_EQ(state.TransmitCursor, (Position{5, 2}));
}

TEST_F(TransmitEditorTest, TypingPastColumn78MidWordCarriesTheWord) {
  const std::string sentPart = std::string(70, 'a') + " ";
  Type(sentPart + "bcdefgh");  // 78 characters
  EXPECT_EQ(device.sent, "");
  Type("i");
  EXPECT_EQ(device.sent, sentPart + "\r");
  EXPECT_EQ(Stored(), Strings{sentPart});
  EXPECT_EQ(Line(), "bcdefghi");
  EXPECT_EQ(WindowRow(1), TrimRight(sentPart)) << "the carried word is wiped";
  EXPECT_EQ(WindowRow(2), "bcdefghi");
  EXPECT_EQ(state.TransmitCursor, (Position{9, 2}));
  EXPECT_EQ(Carry(), "");
}

TEST_F(TransmitEditorTest, CarryOnTheBottomRowScrollsTheWindow) {
  for (int i = 0; i < 3; ++i) {
    Type("line");
    Press(&TransmitEditor::Enter);
  }
  Type(std::string(75, 'x') + " abc");
  EXPECT_EQ(WindowRow(3), std::string(75, 'x'));
  EXPECT_EQ(WindowRow(4), "abc");
  EXPECT_EQ(state.TransmitCursor, (Position{4, 4}));
}

// One word of 79 characters has no blank to break at: it goes as it stands and typing goes
// on on a fresh line.
TEST_F(TransmitEditorTest, WordOf79CharactersGoesWholeAndTypingStartsAFreshLine) {
  const std::string word(79, 'w');
  Type(word);
  EXPECT_EQ(device.sent, word + "\r");
  EXPECT_EQ(Stored(), Strings{word});
  EXPECT_EQ(Line(), "");
  EXPECT_EQ(state.TransmitCursor, (Position{1, 2}));
  Type("ok");
  EXPECT_EQ(WindowRow(1), word);
  EXPECT_EQ(WindowRow(2), "ok");
}

// A 78-character line with the cursor at its start, a character typed there: the line's
// last character moves into the carry.
class PendingCarryTest : public TransmitEditorTest {
 protected:
  void PushOneOut(const std::string& line) {
    Type(line);
    Press(&TransmitEditor::Home);
    Type("X");
    ASSERT_TRUE(editor.WrapPending());
    ASSERT_EQ(Carry(), line.substr(77));
    ASSERT_EQ(Line(), "X" + line.substr(0, 77));
  }
  const std::string text = std::string(70, 'a') + " bcdefgh";
};

TEST_F(PendingCarryTest, BackspaceAndDelPullTheCarryBackWithOrWithoutWordWrap) {
  for (bool wrapOff : {false, true}) {
    SCOPED_TRACE(wrapOff ? "word wrap switched off" : "word wrap on");
    FreshSession();
    PushOneOut(text);
    state.WordWrap = !wrapOff;
    Press(&TransmitEditor::Backspace);
    EXPECT_EQ(Line(), text);
    EXPECT_EQ(WindowRow(1), text);
    EXPECT_FALSE(editor.WrapPending());
    EXPECT_EQ(device.sent, wrapOff ? "\b" : "");
  }
  FreshSession();
  PushOneOut(text);
  Press(&TransmitEditor::Delete);  // at column 2, on the first 'a'
  EXPECT_EQ(Line(), "X" + text.substr(1));
  EXPECT_FALSE(editor.WrapPending());
}

TEST_F(PendingCarryTest, EnterCarriesTheLastWordTogetherWithThePendingText) {
  PushOneOut(text);
  Press(&TransmitEditor::Enter);
  EXPECT_EQ(device.sent, "X" + std::string(70, 'a') + " \r");
  EXPECT_EQ(Line(), "bcdefgh");
  EXPECT_EQ(WindowRow(2), "bcdefgh");
  EXPECT_EQ(state.TransmitCursor, (Position{8, 2}));
  EXPECT_FALSE(editor.WrapPending());
  EXPECT_EQ(Carry(), "");
}

TEST_F(PendingCarryTest, EndCarriesTheLastWordInTransmitTextColour) {
  PushOneOut(text);
  Drive([&] {
    console.SetTextColour(2);
    editor.End();
  });
  EXPECT_EQ(device.sent, "X" + std::string(70, 'a') + " \r");
  EXPECT_EQ(Stored(), Strings{"X" + std::string(70, 'a') + " "});
  EXPECT_EQ(WindowRow(2), "bcdefgh");
  EXPECT_EQ(AttrAt(1, 20) & 0x0F, settings.TransmitTextColour);
  EXPECT_EQ(state.TransmitCursor, (Position{8, 2}));
}

// Left in the carry with nothing pending, the pushed-off text could never be reached again,
// so Enter and End carry it even when the line ends in a blank.
TEST_F(PendingCarryTest, EnterAndEndOnALineEndingInABlankCarryThePendingText) {
  const std::string kept = "X" + std::string(76, 'a') + " ";
  for (Key key : {&TransmitEditor::Enter, &TransmitEditor::End}) {
    FreshSession();
    PushOneOut(std::string(76, 'a') + " b");
    Press(key);
    EXPECT_EQ(device.sent, kept + "\r");
    EXPECT_EQ(Stored(), Strings{kept});
    EXPECT_EQ(Line(), "b");
    EXPECT_EQ(WindowRow(1), TrimRight(kept));
    EXPECT_EQ(WindowRow(2), "b");
    EXPECT_EQ(state.TransmitCursor, (Position{2, 2}));
    EXPECT_FALSE(editor.WrapPending());
    EXPECT_EQ(Carry(), "");
  }
}

// Text pushed off the line and still pending is not lost when typing then reaches column 79:
// it follows the carried word onto the next line, and typing goes on between the two, where
// the cursor was before the carry.
TEST_F(PendingCarryTest, PendingTextFollowsAWordCarriedByTyping) {
  PushOneOut(text);                   // "X" + 70 a + " bcdefg", carry "h"
  Press(&TransmitEditor::Right, 77);  // to column 79, just past the line's end
  ASSERT_EQ(state.TransmitCursor.x, 79);
  Type("Y");
  EXPECT_EQ(device.sent, "X" + std::string(70, 'a') + " \r");
  EXPECT_EQ(Line(), "bcdefgYh");
  EXPECT_EQ(WindowRow(2), "bcdefgYh");
  EXPECT_EQ(state.TransmitCursor, (Position{8, 2}));
  EXPECT_FALSE(editor.WrapPending());
  EXPECT_EQ(Carry(), "");
  Type("Z");
  EXPECT_EQ(Line(), "bcdefgYZh");
}

// A blank typed at column 79 sends the line; the pending text starts the next one, with the
// cursor ahead of it.
TEST_F(PendingCarryTest, BlankAtColumn79StartsTheNextLineWithThePendingText) {
  PushOneOut(text);
  Press(&TransmitEditor::Right, 77);
  Type(" ");
  EXPECT_EQ(device.sent, "X" + std::string(70, 'a') + " bcdefg \r");
  EXPECT_EQ(Line(), "h");
  EXPECT_EQ(WindowRow(2), "h");
  EXPECT_EQ(state.TransmitCursor, (Position{1, 2}));
  EXPECT_FALSE(editor.WrapPending());
  Type("ij ");
  EXPECT_EQ(Line(), "ij h");
}

// More pending text than the next line holds: the line keeps 78 characters, so the cursor
// never passes column 79, and the rest stays pending instead of falling off the carry.
TEST_F(PendingCarryTest, PendingTextBeyondOneLineStaysPending) {
  Type(" " + std::string(77, 'x'));
  CursorTo(2);
  Type(std::string(77, 'Y'));  // each pushes one 'x' off the line
  ASSERT_EQ(Carry(), std::string(77, 'x'));
  Type("Z");
  EXPECT_EQ(device.sent, " \r");
  EXPECT_EQ(Line(), std::string(77, 'Y') + "Z");
  EXPECT_EQ(Carry(), std::string(77, 'x'));
  EXPECT_TRUE(editor.WrapPending());
  EXPECT_EQ(state.TransmitCursor, (Position{79, 2}));
  Type("!");  // a line without a blank goes whole; the pending text comes next
  EXPECT_EQ(device.sent, " \r" + std::string(77, 'Y') + "Z!\r");
  EXPECT_EQ(Line(), std::string(77, 'x'));
  EXPECT_EQ(state.TransmitCursor, (Position{1, 3}));
  EXPECT_FALSE(editor.WrapPending());
}

// Overwrite mode can fill a word-wrap line to 79; inserting into it then pushes both of the
// last two characters off, in their order, and Enter keeps a 79th character too.
TEST_F(PendingCarryTest, PushingOffAFullLineKeepsTheOrder) {
  const std::string full = Letters(79);
  state.InsertMode = false;
  Type(full);
  state.InsertMode = true;
  CursorTo(5);
  Type("X");
  EXPECT_EQ(Line(), full.substr(0, 4) + "X" + full.substr(4, 73));
  EXPECT_EQ(Carry(), full.substr(77));
  Press(&TransmitEditor::Enter);
  EXPECT_EQ(device.sent, full.substr(0, 4) + "X" + full.substr(4, 73) + "\r");
  EXPECT_EQ(Line(), full.substr(77));

  FreshSession();
  PushOneOut(text);  // "X" + 70 a + " bcdefg", carry "h"
  state.InsertMode = false;
  CursorTo(79);
  Type("Q");
  Press(&TransmitEditor::Enter);
  EXPECT_EQ(device.sent, "X" + std::string(70, 'a') + " \r");
  EXPECT_EQ(Line(), "bcdefgQh");
}

// With no blank in the line there is no word to carry: the line goes as it stands and the
// pending text starts the next one.
TEST_F(PendingCarryTest, EnterAndEndWithoutABlankSendTheLineAndContinueWithTheCarry) {
  for (Key key : {&TransmitEditor::Enter, &TransmitEditor::End}) {
    FreshSession();
    PushOneOut(std::string(77, 'a') + "z");
    Press(key);
    EXPECT_EQ(device.sent, "X" + std::string(77, 'a') + "\r");
    EXPECT_EQ(Line(), "z");
    EXPECT_EQ(Carry(), "");
    EXPECT_FALSE(editor.WrapPending());
  }
}

// Ending the screen line without word wrap leaves nothing pending: End afterwards only moves
// the cursor, and does not send again the characters already sent.
TEST_F(PendingCarryTest, ScreenLineEndWithoutWordWrapLeavesNothingPending) {
  PushOneOut(text);
  state.WordWrap = false;
  Type("YZ");  // the second fills column 80
  ASSERT_EQ(state.TransmitCursor, (Position{1, 2}));
  EXPECT_FALSE(editor.WrapPending());
  Type("ab");
  Press(&TransmitEditor::End);
  EXPECT_EQ(device.sent, "YZab");
  EXPECT_EQ(Line(), "ab");
  EXPECT_EQ(state.TransmitCursor, (Position{3, 2}));
}

TEST_F(PendingCarryTest, CtrlYDropsTheLineAndThePendingCarry) {
  PushOneOut(text);
  CursorTo(30);
  Press(&TransmitEditor::DeleteLine);
  EXPECT_EQ(Line(), "");
  EXPECT_EQ(WindowRow(1), "");
  EXPECT_FALSE(editor.WrapPending());
  EXPECT_EQ(Carry(), "");
  EXPECT_EQ(state.TransmitCursor, (Position{1, 1}));
  EXPECT_EQ(device.sent, "");
}

// ---- the row shows what will be sent ----

// Full lines typed into and pulled back, in each mode: after every key the row shows the line
// and nothing of what left it. A case may first push text off the line, typing "X" at its
// column with word wrap in insert mode; then its keys run in its own mode: a letter is typed,
// '<' is Backspace, '#' is Del.
TEST_F(TransmitEditorTest, AfterEveryKeyTheRowShowsTheLine) {
  struct Case {
    const char* name;
    int lineLength;  // the line starts as that many letters, no blank among them
    int column;
    bool push;
    bool wordWrap;
    bool insert;
    std::string_view keys;
    std::string line;  // afterwards
    std::string carry;
    Position cursor;
  };
  const std::string l = Letters(79);
  const Case cases[] = {
      {"insert into 79 mid-line",
       79,
       5,
       true,
       true,
       true,
       "",
       l.substr(0, 4) + "X" + l.substr(4, 73),
       l.substr(77),
       {6, 1}},
      {"insert into 79 at column 1",
       79,
       1,
       true,
       true,
       true,
       "",
       "X" + l.substr(0, 77),
       l.substr(77),
       {2, 1}},
      {"insert into 78 at column 1",
       78,
       1,
       true,
       true,
       true,
       "",
       "X" + l.substr(0, 77),
       l.substr(77, 1),
       {2, 1}},
      // No blank to break at: the 78 kept go whole, the typed X stays before the cursor.
      {"insert into 79 at column 79", 79, 79, true, true, true, "", "X" + l.substr(78), "", {2, 2}},
      {"Backspace pulls back",
       79,
       5,
       true,
       true,
       true,
       "<<",
       l.substr(0, 3) + l.substr(4, 75),
       "",
       {4, 1}},
      {"Del pulls back",
       79,
       5,
       true,
       true,
       true,
       "##",
       l.substr(0, 4) + "X" + l.substr(6, 73),
       "",
       {6, 1}},
      {"Backspace pulls back without word wrap",
       79,
       5,
       true,
       false,
       true,
       "<<",
       l.substr(0, 3) + l.substr(4, 75),
       "",
       {4, 1}},
      {"overwrite at the limit",
       79,
       79,
       false,
       true,
       false,
       "XY",
       l.substr(0, 78) + "Y",
       "",
       {79, 1}},
      {"overwrite without word wrap",
       79,
       5,
       false,
       false,
       false,
       "XY",
       l.substr(0, 4) + "XY" + l.substr(6),
       "",
       {7, 1}},
      // Without word wrap an insert that fills column 80 ends the screen line there.
      {"insert into 79 without word wrap", 79, 5, false, false, true, "X", "", "", {1, 2}},
      {"insert at column 1 without word wrap", 79, 1, false, false, true, "Xy", "y", "", {2, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FreshSession();
    state.CurrentLine.Assign(Letters(c.lineLength));
    console.MoveCursor(1, 1);
    console.WriteText(Line());
    CursorTo(c.column);
    if (c.push) {
      Type("X");
      ExpectRowShowsTheLine();
    }
    state.WordWrap = c.wordWrap;
    state.InsertMode = c.insert;
    for (char key : c.keys) {
      if (key == '<') {
        Press(&TransmitEditor::Backspace);
      } else if (key == '#') {
        Press(&TransmitEditor::Delete);
      } else {
        Type(std::string(1, key));
      }
      ExpectRowShowsTheLine();
    }
    EXPECT_EQ(Line(), c.line);
    EXPECT_EQ(Carry(), c.carry);
    EXPECT_EQ(state.TransmitCursor, c.cursor);
  }
}

// The line that fills column 80 without word wrap is the screen line and the history line.
TEST_F(TransmitEditorTest, InsertFillingColumn80WithoutWordWrapEndsTheLine) {
  state.WordWrap = false;
  state.CurrentLine.Assign(Letters(79));
  console.MoveCursor(1, 1);
  console.WriteText(Line());
  CursorTo(3);
  Type("X");
  const std::string shown = Letters(2) + "X" + Letters(79).substr(2);
  EXPECT_EQ(Row(19), shown);
  EXPECT_EQ(Stored(), Strings{shown});
  EXPECT_EQ(device.sent, "X");
  EXPECT_EQ(state.TransmitCursor, (Position{1, 2}));
}

// ---- overwrite mode ----

TEST_F(TransmitEditorTest, OverwriteReplacesAndSendsWithoutWordWrap) {
  UseMode("amtor");
  Type("abc");
  device.sent.clear();
  state.InsertMode = false;
  CursorTo(2);
  Type("XYZ");
  EXPECT_EQ(Line(), "aXYZ");
  EXPECT_EQ(WindowRow(1), "aXYZ");
  EXPECT_EQ(device.sent, "XYZ");
}

TEST_F(TransmitEditorTest, OverwriteAtTheWordWrapLimitReplacesTheLastCharacter) {
  state.InsertMode = false;
  Type(Letters(78) + "XYZ");
  EXPECT_EQ(Line(), Letters(78) + "Z");
  EXPECT_EQ(WindowRow(1), Letters(78) + "Z");
  EXPECT_EQ(state.TransmitCursor, (Position{79, 1}));
  EXPECT_EQ(device.sent, "") << "no line break in overwrite mode";
  EXPECT_TRUE(Stored().empty());
  // End and Ctrl-Right on the full line stay at the limit, so the line cannot outgrow it.
  for (Key key : {&TransmitEditor::End, &TransmitEditor::WordRight}) {
    CursorTo(70);
    Press(key);
    EXPECT_EQ(state.TransmitCursor, (Position{79, 1}));
    Type("Q");
    EXPECT_EQ(Line(), Letters(78) + "Q");
  }
}

// ---- cursor keys ----

TEST_F(TransmitEditorTest, CursorKeysLandWhereTheWordsAre) {
  struct Case {
    std::string_view line;
    Key key;
    int from;
    int to;
  };
  const Key left = &TransmitEditor::Left, right = &TransmitEditor::Right;
  const Key home = &TransmitEditor::Home, wordLeft = &TransmitEditor::WordLeft;
  const Key wordRight = &TransmitEditor::WordRight;
  const std::string full = Letters(78);
  const Case cases[] = {
      // "abc def  ghi": words at 1, 5 and 10, the end at 13.
      {"abc def  ghi", wordLeft, 13, 10},   // from the end to the last word's start
      {"abc def  ghi", wordLeft, 11, 10},   // from inside a word to its start
      {"abc def  ghi", wordLeft, 5, 1},     // from a word's start to the one before
      {"abc def  ghi", wordLeft, 10, 9},    // two blanks: lands on the second
      {"abc def  ghi", wordLeft, 3, 1},     //
      {"abc def  ghi", wordLeft, 2, 2},     // a result of 0 leaves the cursor
      {"abc def  ghi", wordLeft, 1, 1},     //
      {"abc def  ghi", wordRight, 1, 5},    // after the blank that ends the word
      {"abc def  ghi", wordRight, 6, 9},    //
      {"abc def  ghi", wordRight, 9, 13},   // into the last word: to the end
      {"abc def  ghi", wordRight, 12, 13},  //
      {"abc def  ghi", wordRight, 13, 13},  //
      {"abc def  ghi", left, 5, 4},         //
      {"abc def  ghi", left, 1, 1},         //
      {"abc def  ghi", right, 12, 13},      //
      {"abc def  ghi", right, 13, 13},      // not beyond the line
      {"abc def  ghi", home, 7, 1},         //
      {full, right, 78, 79},                //
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.line) + " from " + std::to_string(c.from));
    state.CurrentLine.Assign(c.line);
    CursorTo(c.from);
    Press(c.key);
    EXPECT_EQ(state.TransmitCursor.x, c.to);
    EXPECT_EQ(Line(), c.line);
  }
  EXPECT_EQ(Beeps(), 0u);
  EXPECT_EQ(device.sent, "");
}

TEST_F(TransmitEditorTest, RightStopsWhenTheLineIsFull) {
  state.CurrentLine.Assign(Letters(79));
  CursorTo(60);
  Press(&TransmitEditor::Right);
  EXPECT_EQ(state.TransmitCursor.x, 60);
}

TEST_F(TransmitEditorTest, WordWrapKeysBeepWithoutWordWrap) {
  const Key refused[] = {&TransmitEditor::DeleteLine, &TransmitEditor::Left,
                         &TransmitEditor::Right,      &TransmitEditor::WordLeft,
                         &TransmitEditor::WordRight,  &TransmitEditor::Home};
  struct Setting {
    std::string_view mode;
    bool wordWrap;
  };
  for (const Setting& s :
       {Setting{"amtor", false}, Setting{"rtty", false}, Setting{"pactor", false},
        Setting{"packet", false}, Setting{"amtor", true}}) {
    SCOPED_TRACE(std::string(s.mode) + (s.wordWrap ? " wrap" : " no wrap"));
    mode = s.mode;
    state.WordWrap = s.wordWrap;
    state.CurrentLine.Assign("abc def");
    console.SetWindow(1, 19, 80, 22);
    console.MoveCursor(1, 1);
    console.WriteText("abc def");
    for (Key key : refused) {
      const std::size_t before = Beeps();
      CursorTo(5);
      Press(key);
      EXPECT_EQ(Beeps(), before + 1);
      EXPECT_EQ(terminal.tones.back(), kErrorBeepHz);
      EXPECT_EQ(state.TransmitCursor, (Position{5, 1}));
      EXPECT_EQ(Line(), "abc def");
      EXPECT_EQ(WindowRow(1), "abc def");
    }
  }
  EXPECT_EQ(device.sent, "");
}

// ---- robustness: long random key sequences keep the line and the cursor consistent ----

class RandomKeysTest : public TransmitEditorTest {
 protected:
  struct Pressed {
    char ch = 0;             // a typed character,
    Key key = nullptr;       // or an editing key
    std::string_view sends;  // what it sends without word wrap
  };

  // Keys in proportions that reach full lines, carries and pending overflow often.
  static Pressed PickKey(std::mt19937& random) {
    const int pick = static_cast<int>(random() % 100);
    if (pick < 70) return {pick < 15 ? ' ' : static_cast<char>('a' + pick % 26), nullptr, {}};
    struct Weighted {
      int below;
      Key key;
      std::string_view sends;
    };
    static constexpr Weighted kKeys[] = {
        {74, &TransmitEditor::Backspace, "\b"}, {77, &TransmitEditor::Delete, ""},
        {78, &TransmitEditor::Enter, "\r"},     {81, &TransmitEditor::End, ""},
        {85, &TransmitEditor::Left, ""},        {88, &TransmitEditor::Right, ""},
        {93, &TransmitEditor::Home, ""},        {96, &TransmitEditor::WordLeft, ""},
        {99, &TransmitEditor::WordRight, ""},   {100, &TransmitEditor::DeleteLine, ""},
    };
    for (const Weighted& w : kKeys) {
      if (pick < w.below) return {0, w.key, w.sends};
    }
    return {};
  }
  void Apply(const Pressed& p, std::string& expectedBytes) {
    if (p.key == nullptr) {
      Type(std::string(1, p.ch));
      expectedBytes += p.ch;
    } else {
      Press(p.key);
      expectedBytes += p.sends;
    }
  }
  void PressRandomKey(std::mt19937& random, std::string& expectedBytes) {
    Apply(PickKey(random), expectedBytes);
  }

  // With word wrap: the text sent (without its CRs), CurrentLine and WrapCarry, read one after
  // the other.
  std::string Everything() const {
    std::string text = device.sent;
    std::erase(text, '\r');
    return text + Line() + Carry();
  }
  // What Everything must read after key p: the text before it, edited at the cursor as the
  // operator sees it.
  std::string Edited(std::string text, const Pressed& p) const {
    const std::size_t start = text.size() - Line().size() - Carry().size();
    const int length = static_cast<int>(Line().size());
    const int column = Line().empty() ? 1 : state.TransmitCursor.x;
    const auto at = [&](int c) { return start + static_cast<std::size_t>(c - 1); };
    if (p.key == nullptr) {
      if (!state.InsertMode && column <= length) {
        text[at(column)] = p.ch;
      } else {
        text.insert(at(std::min(column, length + 1)), 1, p.ch);
      }
    } else if (p.key == &TransmitEditor::Backspace) {
      const int c = std::max(column - 1, 1);
      if (c <= length) text.erase(at(c), 1);
    } else if (p.key == &TransmitEditor::Delete) {
      if (column <= length) text.erase(at(column), 1);
    } else if (p.key == &TransmitEditor::DeleteLine) {
      text.erase(start);
    }
    return text;
  }
};

// With word wrap the line never outgrows 79 columns, the window row shows it, the cursor
// stays on it, and what the TNC gets is exactly the stored lines, each with its CR.
TEST_F(RandomKeysTest, WordWrapInvariantsHold) {
  for (unsigned seed = 1; seed <= 50; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    FreshSession();
    state.InsertMode = seed % 3 != 0;
    std::string ignored;
    for (int i = 0; i < 600 && !HasFailure(); ++i) {
      PressRandomKey(random, ignored);
      ASSERT_LE(Line().size(), 79u);
      ExpectRowShowsTheLine();
      ASSERT_GE(state.TransmitCursor.x, 1);
      ASSERT_LE(state.TransmitCursor.x, static_cast<int>(Line().size()) + 1);
    }
    if (histories.transmit.Wrapped()) continue;
    std::string lines;
    for (const std::string& line : Stored())
      lines += line + "\r";
    EXPECT_EQ(device.sent, lines);
  }
}

// After every key, in each mode, the row shows exactly CurrentLine; with word wrap the text
// sent, CurrentLine and WrapCarry read, in order, what the operator typed and edited. (Only a
// carry that is full may drop text, by design; such keys are not checked.)
TEST_F(RandomKeysTest, TheRowShowsTheLineAndNothingTypedIsLostOrReordered) {
  int checked = 0;
  for (unsigned seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    FreshSession();
    state.WordWrap = seed % 4 != 0;
    state.InsertMode = seed % 3 != 0;
    std::string ignored;
    for (int i = 0; i < 600 && !HasFailure(); ++i) {
      const Pressed p = PickKey(random);
      const bool full = Carry().size() == 79;
      const std::string expected = Edited(Everything(), p);
      Apply(p, ignored);
      ExpectRowShowsTheLine();
      if (!state.WordWrap || full || Carry().size() == 79) continue;
      ASSERT_EQ(Everything(), expected) << "after key " << i;
      ++checked;
    }
  }
  EXPECT_GT(checked, 10000);
}

// With word wrap in insert mode, keys that delete nothing lose nothing: every character typed
// is in a line sent, in the line being typed or in the pending carry. (Only a carry that was
// ever full may drop text, by design; such runs are skipped.)
TEST_F(RandomKeysTest, WordWrapInsertingLosesNoCharacter) {
  const Key moves[] = {&TransmitEditor::Left,     &TransmitEditor::Right,     &TransmitEditor::Home,
                       &TransmitEditor::WordLeft, &TransmitEditor::WordRight, &TransmitEditor::End,
                       &TransmitEditor::Enter};
  int checked = 0;
  for (unsigned seed = 1; seed <= 60; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    FreshSession();
    std::string typed;
    bool carryFilled = false;
    for (int i = 0; i < 800; ++i) {
      const auto pick = static_cast<unsigned>(random() % 100);
      if (pick < 80) {
        const char ch = pick < 14 ? ' ' : static_cast<char>('a' + pick % 26);
        Type(std::string(1, ch));
        typed += ch;
      } else {
        Press(moves[pick % std::size(moves)]);
      }
      carryFilled = carryFilled || Carry().size() == 79;
      ASSERT_LE(Line().size(), 79u);
    }
    if (carryFilled || histories.transmit.Wrapped()) continue;
    ++checked;
    std::string kept = device.sent + Line() + Carry();
    std::erase(kept, '\r');
    std::sort(kept.begin(), kept.end());
    std::sort(typed.begin(), typed.end());
    EXPECT_EQ(kept, typed);
  }
  EXPECT_GT(checked, 30);
}

// Without word wrap every key that sends does so at once, in the order typed.
TEST_F(RandomKeysTest, WithoutWordWrapEveryByteGoesAsTyped) {
  UseMode("amtor");
  std::mt19937 random(7);
  std::string expected;
  for (int i = 0; i < 3000; ++i)
    PressRandomKey(random, expected);
  EXPECT_EQ(device.sent, expected);
}

// Switching word wrap and insert mode at random mixes long unwrapped lines into word-wrap
// editing; nothing may index outside the line, whatever the screen shows.
TEST_F(RandomKeysTest, SwitchingModesMidLineStaysInBounds) {
  std::mt19937 random(11);
  std::string ignored;
  for (int i = 0; i < 20000; ++i) {
    if (random() % 40 == 0) state.WordWrap = !state.WordWrap;
    if (random() % 60 == 0) state.InsertMode = !state.InsertMode;
    PressRandomKey(random, ignored);
    ASSERT_LE(Line().size(), state.CurrentLine.kCapacity);
    ASSERT_LE(Carry().size(), 79u);
  }
}

}  // namespace
}  // namespace toblix::session
