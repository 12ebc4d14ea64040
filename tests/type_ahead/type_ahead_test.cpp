#include "type_ahead/type_ahead.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "clock/clock_feature.hpp"
#include "screen/session_windows.hpp"
#include "session/key_dispatcher.hpp"
#include "support/session_fixture.hpp"

namespace toblix::session {
namespace {

namespace keys = testing::keys;
using screen::PcKey;

using keys::kF9, keys::kF10, keys::kHome, keys::kUp, keys::kLeft, keys::kRight, keys::kEnd,
    keys::kDown, keys::kIns, keys::kDel, keys::kCtrlLeft, keys::kCtrlRight;
constexpr PcKey kCtrlC = keys::Code(pc::kCtrlC);
constexpr PcKey kTab{pc::kTab, 15};

std::string Trim(std::string text) {
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

class TypeAheadTest : public testing::FeatureTest {
 protected:
  TypeAheadTest() {
    port.OpenPort(1, 1200, 'N', 8, 1);
    screen::SelectFullScreen(console);
    DrawSessionKeyBar(console, settings, keyBar, modeWord);
    DrawTransmitFrame(console, settings, true);
    screen.ToggleWordWrap();
    screen.ToggleWordWrap();  // on again, with its indicator shown
  }

  // As the session loop hands a key to the dispatcher.
  void Press(PcKey key) {
    console.SetTextColour(screen.Keyboard().TextColour());
    dispatcher.DispatchKey(key.code, key.code == 0 ? key.scan : 0);
  }
  void Press(const std::vector<PcKey>& keys) {
    for (PcKey key : keys)
      Press(key);
  }
  void Type(std::string_view text) {
    for (char c : text)
      Press(keys::Char(c));
  }
  // Composes text in the type-ahead window and goes back to the transmit window.
  void Compose(std::string_view text) {
    Press(kF9);
    Type(text);
    Press(kF9);
  }
  std::vector<std::string> Rows(int first, int last) const {
    std::vector<std::string> rows;
    for (int y = first; y <= last; ++y)
      rows.push_back(Trim(Row(y)));
    return rows;
  }
  std::vector<std::string> LastSent(int count) const {
    std::vector<std::string> lines;
    const TransmitHistory& sent = histories.transmit;
    for (int i = count; i >= 1; --i)
      lines.emplace_back(sent.Line(sent.Next() - i).view());
    return lines;
  }

  KeyDispatcher dispatcher{services, state, screen, editor, registry};
  std::unique_ptr<TypeAhead> typeAhead = std::make_unique<TypeAhead>(context);
};

TEST_F(TypeAheadTest, F9RoundTripLeavesTheTransmitWindowAsItWas) {
  Type("hello");
  const std::vector<std::string> before = Rows(18, 23);
  const screen::ScreenImage image = console.Image();

  Press(kF9);
  EXPECT_TRUE(typeAhead->TypeAheadOn());
  EXPECT_NE(Row(23, 58, 60), "WRP");
  EXPECT_EQ(Row(24, 77, 79), "Off");
  EXPECT_EQ(Rows(19, 22), (std::vector<std::string>{"", "", "", ""}));
  Type("abc");
  EXPECT_EQ(Trim(Row(19)), "abc");
  EXPECT_EQ(console.Cursor().x, 4);

  Press(kF9);
  EXPECT_FALSE(typeAhead->TypeAheadOn());
  EXPECT_EQ(console.Image(), image) << "frame, window and indicators as before";
  EXPECT_EQ(state.CurrentLine, "hello");
  EXPECT_EQ(state.TransmitCursor, (screen::Position{6, 1}));
  EXPECT_EQ(typeAhead->Buffer(), "abc");
  EXPECT_TRUE(windows.Empty());
  EXPECT_TRUE(device.sent.empty());

  Press(kF9);
  EXPECT_EQ(Trim(Row(19)), "abc");
  EXPECT_EQ(console.Cursor(), (screen::CursorState{4, 19, screen::CursorShape::kUnderline}));
}

TEST_F(TypeAheadTest, AFullTextTakesNoMoreAtItsEnd) {
  Press(kF9);
  Type(std::string(255, 'a'));
  EXPECT_EQ(typeAhead->Position(), 256);
  Type("b");
  EXPECT_EQ(Beeps(), 1);
  Press(kEnd);  // the cursor already stands after the text
  EXPECT_EQ(Beeps(), 2);

  Press(kHome);
  Type("b");  // inside a full text the last character falls off
  EXPECT_EQ(state.CurrentLine.size(), 255u);
  EXPECT_EQ(state.CurrentLine[0], 'b');
  EXPECT_EQ(typeAhead->Position(), 2);
  Press(kEnd);  // after the last character, as in any text
  EXPECT_EQ(typeAhead->Position(), 256);
  Press(keys::kBackspace);  // takes the last character, not the one before it
  EXPECT_EQ(typeAhead->Position(), 255);
  EXPECT_EQ(state.CurrentLine.size(), 254u);
  Press(kIns);
  Type("z");  // appended at the end, the cursor stays on it
  EXPECT_EQ(state.CurrentLine.view().substr(253), "az");
  EXPECT_EQ(typeAhead->Position(), 255);
  EXPECT_EQ(Row(22, 14, 16), "az ");
}

// Ctrl-D echoes its commands in the keyboard's window; typing then goes on after the
// type-ahead text, not below the echo.
TEST_F(TypeAheadTest, TypingGoesOnAfterTheTextWhateverAKeyLeftOnTheScreen) {
  ClockFeature clockFeature{context};
  Press(kF9);
  Type("ab");
  Press(keys::Code(pc::kCtrlD));
  ASSERT_NE(device.sent.find('\r'), std::string::npos);
  Type("c");
  EXPECT_EQ(state.CurrentLine, "abc");
  EXPECT_EQ(Row(19, 1, 3), "abc");
  EXPECT_EQ(console.Cursor().x, 4);
  EXPECT_EQ(console.Cursor().y, 19);
}

TEST_F(TypeAheadTest, EditingKeys) {
  struct Case {
    const char* text;
    std::vector<PcKey> keys;
    const char* expected;
    int position;
    int beeps;
  };
  const std::vector<Case> cases = {
      {"ab cd", {kHome, kDel}, "b cd", 1, 0},
      {"ab cd", {kHome, keys::kBackspace}, "ab cd", 1, 1},
      {"ab cd", {keys::kBackspace}, "ab c", 5, 0},
      {"ab cd", {kLeft, kLeft, keys::Char('x')}, "ab xcd", 5, 0},
      {"ab cd", {kRight}, "ab cd", 6, 1},
      {"ab cd", {kHome, kCtrlRight}, "ab cd", 4, 0},
      {"ab cd", {kCtrlLeft}, "ab cd", 4, 0},
      {"ab cd", {kHome, kRight, kCtrlLeft}, "ab cd", 1, 0},
      {"ab cd", {kHome, kLeft}, "ab cd", 1, 1},
      {"ab cd", {kTab, keys::Char('\x01')}, "ab cd", 6, 0},
      {"ab", {keys::Char('\xFE'), keys::Char('\xFF')}, "ab\xFE", 4, 0},
      {"ab", {kDown}, "ab", 3, 1},
      {"", {kEnd}, "", 1, 1},
  };
  for (const Case& c : cases) {
    typeAhead.reset();  // the old one's teardown empties the actions
    typeAhead = std::make_unique<TypeAhead>(context);
    state = SessionState(true);
    terminal.tones.clear();
    Compose(c.text);
    Press(kF9);
    Press(c.keys);
    EXPECT_EQ(state.CurrentLine, c.expected) << c.text;
    EXPECT_EQ(typeAhead->Position(), c.position) << c.text;
    EXPECT_EQ(Beeps(), c.beeps) << c.text;
    Press(kF9);
  }
}

TEST_F(TypeAheadTest, UpAndDownMoveByARowAndCtrlCEmptiesEverything) {
  Press(kF9);
  Type(std::string(170, 'q'));
  Press({kUp, kUp});
  EXPECT_EQ(typeAhead->Position(), 11);
  Press(kDown);
  EXPECT_EQ(typeAhead->Position(), 91);
  Press(kDown);
  EXPECT_EQ(typeAhead->Position(), 171);
  Press(kDown);
  EXPECT_EQ(Beeps(), 1);
  Press(kCtrlC);
  EXPECT_TRUE(state.CurrentLine.empty());
  EXPECT_EQ(Rows(19, 22), (std::vector<std::string>{"", "", "", ""}));
  Press(kF9);
  EXPECT_TRUE(typeAhead->Buffer().empty());
}

TEST_F(TypeAheadTest, F10InTypeAheadModeSendsTheTextWithOneCr) {
  Press(kF9);
  const std::string text = std::string(100, 'a') + std::string(70, 'b');
  Type(text);
  Press(kF10);
  EXPECT_EQ(device.sent, text + "\r");
  EXPECT_EQ(LastSent(3), (std::vector<std::string>{std::string(80, 'a'),
                                                   std::string(20, 'a') + std::string(60, 'b'),
                                                   std::string(10, 'b')}));
  EXPECT_EQ(Rows(19, 22), (std::vector<std::string>{"", "", "", ""}));
  EXPECT_EQ(typeAhead->Position(), 1);
  Press(kF10);
  EXPECT_EQ(Beeps(), 1);  // nothing left to send
}

TEST_F(TypeAheadTest, F10InTransmitModeLeavesTheEchoAsTheLineAndSendsItOnce) {
  Press(kF10);
  EXPECT_EQ(Beeps(), 1);  // an empty buffer
  Compose("hi there");
  Press(kF10);
  EXPECT_EQ(device.sent, "hi there");
  EXPECT_EQ(state.CurrentLine, "hi there");
  EXPECT_EQ(typeAhead->Buffer(), "hi there");
  EXPECT_EQ(state.TransmitCursor, (screen::Position{9, 1}));
  Type(" you");
  Press(keys::kEnter);
  EXPECT_EQ(device.sent, "hi there you\r");
  EXPECT_EQ(LastSent(1), (std::vector<std::string>{"hi there you"}));
  Press(kF10);  // the buffer is still there to be sent again
  EXPECT_EQ(device.sent, "hi there you\rhi there");
}

// What a send put ahead of the line counts only until a CR closes that line: later text that
// starts alike is sent whole.
TEST_F(TypeAheadTest, SentAheadTextIsForgottenOnceACrHasClosedItsLine) {
  const PcKey ctrlW = keys::Char('\x17');
  Compose("abc");
  Press({ctrlW, kF10, keys::kEnter, ctrlW});  // sent without word wrap, then ended
  Type("abc def");
  Press(keys::kEnter);
  EXPECT_EQ(device.sent, "abc\rabc def\r");

  device.sent.clear();
  Press(kF10);  // the echo is the line, ahead ...
  Press(kF10);  // ... until this send's CR closes it; it is shown again, unsent
  Press(keys::kEnter);
  EXPECT_EQ(device.sent, "abcabc\rabc\r");
}

TEST_F(TypeAheadTest, F10InTransmitModeWhileALineIsTypedSendsCrAndShowsTheLineAgain) {
  Compose("buffer");
  Type("abc");
  Press(kF10);
  EXPECT_EQ(device.sent, "buffer\r");
  EXPECT_EQ(Rows(19, 20), (std::vector<std::string>{"buffer", "abc"}));
  EXPECT_EQ(LastSent(1), (std::vector<std::string>{"buffer"}));
  EXPECT_EQ(state.TransmitCursor, (screen::Position{4, 2}));
  Press(keys::kEnter);
  EXPECT_EQ(device.sent, "buffer\rabc\r");
}

TEST_F(TypeAheadTest, WordWrappedEchoBreaksBeforeColumn79) {
  struct Case {
    std::string text;
    std::vector<std::string> rows;
    std::string stored;  // the first line that went to the history
    int column;          // where typing goes on, on the second row
  };
  const std::string x75(75, 'x');
  const std::vector<Case> cases = {
      {std::string(77, 'x') + " yz", {std::string(77, 'x'), "yz"}, std::string(77, 'x') + " ", 3},
      {x75 + " abcdef", {x75, "abcdef"}, x75 + " ", 7},
      {std::string(100, 'w'),
       {std::string(78, 'w'), std::string(22, 'w')},
       std::string(78, 'w'),
       23},
  };
  for (const Case& c : cases) {
    typeAhead.reset();  // the old one's teardown empties the actions
    typeAhead = std::make_unique<TypeAhead>(context);
    state = SessionState(true);
    screen::SelectTransmitWindow(console, settings, state.TransmitCursor, state.InsertMode);
    console.ClearWindow();
    device.sent.clear();
    Compose(c.text);
    Press(kF10);
    EXPECT_EQ(device.sent, c.text) << c.text;
    EXPECT_EQ(Rows(19, 20), c.rows) << c.text;
    EXPECT_EQ(LastSent(1), (std::vector<std::string>{c.stored})) << c.text;
    EXPECT_EQ(state.TransmitCursor, (screen::Position{c.column, 2})) << c.text;
  }
}

TEST_F(TypeAheadTest, ASessionEndingInTypeAheadModeDropsItsBoxEntry) {
  Press(kF9);
  EXPECT_FALSE(windows.Empty());
  typeAhead.reset();
  EXPECT_TRUE(windows.Empty());
}

}  // namespace
}  // namespace toblix::session
