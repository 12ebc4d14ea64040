/*
 * Checks the two scroll views, one over received lines in rows 3 to 17 and one over sent lines in
 * rows 19 to 22, by scripting keys and comparing screen images. A test fills the histories with
 * ReceiveLines or SentLines, then calls Browse or Run, which queue the keys, run the mode until a
 * key closes it and return an image for each number of keys read. Histories and settings live in
 * the fixture, so a second run within a test starts from what the first one left.
 */
#include "scrollback/scroll_modes.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "screen/direct_screen.hpp"
#include "screen/session_windows.hpp"
#include "support/session_fixture.hpp"
#include "type_ahead/type_ahead.hpp"

namespace toblix::session {
namespace {

namespace keys = testing::keys;
using screen::PcKey;
using screen::ScreenImage;

constexpr PcKey kF5 = keys::Ext(pc::kF5);
constexpr PcKey kF6 = keys::Ext(pc::kF6);
using keys::kHome, keys::kUp, keys::kPgUp, keys::kEnd, keys::kDown, keys::kPgDn;
constexpr PcKey kAltA = keys::Ext(30);

// For an all-blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole text is
// erased and the result is empty.
std::string Trim(std::string text) {
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

// "rx first" .. "rx last" (or "tx ..."), the lines a view should show.
std::vector<std::string> Numbered(const char* prefix, int first, int last) {
  std::vector<std::string> lines;
  for (int i = first; i <= last; ++i)
    lines.push_back(prefix + std::to_string(i));
  return lines;
}

// Takes the list by value, so calls can be nested to add several rows to a Numbered result.
std::vector<std::string> Plus(std::vector<std::string> lines, const std::string& more) {
  lines.push_back(more);
  return lines;
}

class ScrollModesTest : public testing::FeatureTest {
 protected:
  ScrollModes modes{context};
  // Its window takes the keyboard's place when a test turns type-ahead mode on.
  TypeAhead typeAhead{context};

  // As the receive path does: each line shown in the receive window and stored.
  void ReceiveLines(int count) {
    screen::SelectReceiveWindow(console, settings);
    for (int i = 0; i < count; ++i) {
      const std::string line = "rx " + std::to_string(i);
      console.WriteText(line);
      console.NewLine();
      histories.StoreReceiveLine(line);
    }
    state.RxLine.Assign("partial");
    console.WriteText(state.RxLine.view());
  }
  void SentLines(int count) {
    for (int i = 0; i < count; ++i)
      histories.StoreTransmitLine("tx " + std::to_string(i));
  }

  // Scripts `keys`, one a second, so that the mode waits before each; shots[i] is the screen
  // after the first i keys.
  std::vector<ScreenImage> Run(const std::vector<PcKey>& script, bool receive) {
    // Key times count from the present clock, so a second Run in the same test still has its keys
    // ahead of it.
    const Millis start = clock.Now();
    for (std::size_t i = 0; i < script.size(); ++i)
      terminal.Type(script[i], start + 1000 * static_cast<Millis>(i + 1));
    std::vector<ScreenImage> shots(script.size() + 1);
    const std::size_t total = script.size();
    // KeysLeft counts the keys still queued, so total minus it is the number read so far. The
    // queue must be empty before Run, or the unsigned subtraction would wrap and index outside
    // shots.
    terminal.OnWait([&] { shots[total - terminal.KeysLeft()] = console.Image(); });
    if (receive) {
      modes.ReceiveScrollMode("typing");
    } else {
      screen::SelectTransmitWindow(console, settings, state.TransmitCursor, state.InsertMode);
      modes.TransmitScrollMode("typing");
    }
    // The hook holds references to locals of this method, so it has to go before they do.
    terminal.OnWait({});
    // No wait follows the closing key, so the last image is taken once the mode has returned.
    shots.back() = console.Image();
    return shots;
  }
  // Receive scroll mode over keys and a closing F6.
  std::vector<ScreenImage> Browse(std::vector<PcKey> script) {
    // The script is a copy, so the caller's size() leaves out this F6 and shots[script.size()] is
    // the screen just before leaving.
    script.push_back(kF6);
    return Run(script, true);
  }

  static std::vector<std::string> Rows(const ScreenImage& image, int first, int last) {
    std::vector<std::string> rows;
    for (int y = first; y <= last; ++y)
      rows.push_back(Trim(testing::RowText(image, y)));
    return rows;
  }
  std::uint8_t Attribute(int fg) const {
    return screen::MakeAttribute(fg, settings.BackgroundColour);
  }
};

// Only stored lines count towards the fifteen: 14 and the unfinished one would fill the window's
// 15 rows and are still refused.
TEST_F(ScrollModesTest, ReceiveScrollModeNeedsFifteenLines) {
  ReceiveLines(14);
  modes.ReceiveScrollMode("");  // reading a key would end the test: none is scripted
  EXPECT_EQ(Beeps(), 1);

  histories.StoreReceiveLine("rx 14");
  std::vector<ScreenImage> shots = Browse({});
  EXPECT_EQ(Beeps(), 1);
  EXPECT_EQ(terminal.KeysLeft(), 0u);
  // While it runs the receive frame is the active one and the key bar offers F5 and F6.
  EXPECT_EQ(shots[0].At(1, 2).glyph, 0xCD);
  EXPECT_EQ(shots[0].At(1, 18).glyph, 0xC4);
  EXPECT_EQ(testing::RowText(shots[0], 25, 35, 43), "F6-Toggle");
  // Leaving gives the frames back and the keyboard to the transmit window.
  EXPECT_EQ(shots[1].At(1, 2).glyph, 0xC4);
  EXPECT_EQ(shots[1].At(1, 18).glyph, 0xCD);
  EXPECT_EQ(console.CurrentWindow(), (screen::Window{1, 19, 80, 22}));
}

// "Buffer Top" is written over the row of the oldest line while the view itself stays where it is.
// The next Down therefore only puts rx 0 back, and it takes a second Down to bring rx 1 to the
// top.
TEST_F(ScrollModesTest, UpStopsAtBufferTopAndDownRestoresTheOldestLineWithoutScrolling) {
  ReceiveLines(20);
  std::vector<PcKey> script(6, kUp);  // the live view's top is line 6
  script.insert(script.end(), {kUp, kUp, kDown, kDown});
  const std::vector<ScreenImage> shots = Browse(script);

  EXPECT_EQ(Rows(shots[6], 3, 17), Numbered("rx ", 0, 14));
  EXPECT_EQ(Rows(shots[7], 3, 4), (std::vector<std::string>{"Buffer Top", "rx 1"}));
  EXPECT_EQ(shots[7].At(1, 3).attribute, screen::MakeAttribute(settings.SelectedItemTextColour,
                                                               settings.SelectedItemBackground));
  // Column 20 lies past the label, so the selected-item colours do not run across the whole row.
  EXPECT_EQ(shots[7].At(20, 3).attribute, Attribute(settings.ReceiveTextColour));
  EXPECT_EQ(shots[8], shots[7]);  // a further Up does nothing
  EXPECT_EQ(Rows(shots[9], 3, 17), Numbered("rx ", 0, 14));
  EXPECT_EQ(Rows(shots[10], 3, 17), Numbered("rx ", 1, 15));
  EXPECT_EQ(shots[10].At(1, 17).attribute, Attribute(settings.HighLightTextColour));
}

TEST_F(ScrollModesTest, HomeShowsTheOldestLinesAndEndTheLiveView) {
  ReceiveLines(30);
  std::vector<ScreenImage> shots = Browse({kHome, kUp, kDown, kEnd});
  EXPECT_EQ(Rows(shots[1], 3, 17), Numbered("rx ", 0, 14));
  EXPECT_EQ(shots[2], shots[1]);  // Up right after Home: already at the top
  EXPECT_EQ(Rows(shots[3], 3, 17), Numbered("rx ", 1, 15));
  EXPECT_EQ(Rows(shots[4], 3, 17), Plus(Numbered("rx ", 16, 29), "partial"));

  shots = Browse({kDown, kEnd});
  // Down in the live view moves nothing: rx 16 to rx 29 stay, and the label takes the last row,
  // where the unfinished line stood.
  EXPECT_EQ(Rows(shots[1], 3, 17), Plus(Numbered("rx ", 16, 29), "Buffer Bottom"));
  EXPECT_EQ(shots[2], shots[1]);  // End counts the view as at the bottom already
}

// With the unfinished line there are 61, so the live view's top is 61 - 15 = 46. PgUp takes off 14
// and gives 32, which moves rx 46 from the first row to the last and keeps one line in common
// between pages.
TEST_F(ScrollModesTest, PageKeysMoveByOneRowLessThanTheWindow) {
  ReceiveLines(60);
  const std::vector<ScreenImage> shots = Browse({kPgUp, kPgDn, kPgDn, kDown});
  EXPECT_EQ(Rows(shots[1], 3, 17), Numbered("rx ", 32, 46));
  EXPECT_EQ(Rows(shots[2], 3, 17), Plus(Numbered("rx ", 46, 59), "partial"));
  EXPECT_EQ(shots[3], shots[2]);
  EXPECT_EQ(shots[4], shots[2]);  // at the bottom: no "Buffer Bottom" either
}

TEST_F(ScrollModesTest, AfterTheRingWrapsOnlyTheLast400LinesAreReachable) {
  ReceiveLines(405);
  std::vector<ScreenImage> shots = Browse({kHome});
  EXPECT_EQ(Rows(shots[1], 3, 17), Numbered("rx ", 5, 19));
  // Thirty pages would move 30 * 14 = 420 lines, more than the ring holds, so this also shows that
  // paging stops at the oldest line.
  shots = Browse(std::vector<PcKey>(30, kPgUp));
  EXPECT_EQ(Rows(shots.back(), 3, 17), Numbered("rx ", 5, 19));
}

TEST_F(ScrollModesTest, OtherKeys) {
  ReceiveLines(20);
  const std::vector<ScreenImage> shots = Browse({keys::Char('a'), kAltA});
  EXPECT_EQ(Beeps(), 1);  // the extended key only
  EXPECT_EQ(shots[1], shots[0]);
}

// Writing 80 characters fills the row to its last column. If the cursor then wrapped on the bottom
// row, the window would scroll and rx 0 would be lost from the top.
TEST_F(ScrollModesTest, AFullLineOnTheLastRowLeavesTheWindowUnscrolled) {
  for (const bool zoomed : {false, true}) {
    const int last = zoomed ? 22 : 17;
    histories.ClearHistories();
    for (int i = 0; i < 30; ++i) {
      // After Home line i stands in row i + 3, so the full line falls on the last row: i = 14 for
      // row 17, i = 19 for row 22.
      histories.StoreReceiveLine(i == last - 3 ? std::string(80, 'x') : "rx " + std::to_string(i));
    }
    std::vector<PcKey> script = {kHome};
    if (zoomed) script.push_back(kF5);
    const std::vector<ScreenImage> shots = Browse(script);
    const ScreenImage& shown = shots[script.size()];
    EXPECT_EQ(Trim(testing::RowText(shown, 3)), "rx 0") << zoomed;
    EXPECT_EQ(Trim(testing::RowText(shown, 4)), "rx 1") << zoomed;
    EXPECT_EQ(testing::RowText(shown, last), std::string(80, 'x')) << zoomed;
  }
}

TEST_F(ScrollModesTest, ZoomKeepsTheBottomOrTheTop) {
  ReceiveLines(50);
  SentLines(5);
  // There are 51 lines to show. Zoomed, the 20 rows start at 51 - 20 = 31; back at 15 rows they
  // start at 36, with the same line at the bottom.
  std::vector<ScreenImage> shots = Browse({kF5, kF5});
  EXPECT_EQ(Rows(shots[1], 3, 22), Plus(Numbered("rx ", 31, 49), "partial"));
  EXPECT_EQ(Rows(shots[2], 3, 17), Plus(Numbered("rx ", 36, 49), "partial"));
  // Zoom off draws the row-18 frame inactive and what the zoom covered.
  EXPECT_EQ(shots[2].At(1, 18).glyph, 0xC4);
  EXPECT_EQ(Rows(shots[2], 19, 22), Plus(Numbered("tx ", 2, 4), "typing"));
  EXPECT_EQ(shots[2].At(1, 19).attribute, Attribute(settings.TransmitTextColour));

  // After Home the top line is the one that stays, and the zoom adds rx 15 to rx 19 below.
  shots = Browse({kHome, kF5});
  EXPECT_EQ(Rows(shots[2], 3, 22), Numbered("rx ", 0, 19));
}

// Home and Down show rx 1 to rx 15. Keeping rx 15 at the bottom of 20 rows would need a top of 15
// - 19 = -4, so the zoomed view starts at 0 and the next Down counts from there.
TEST_F(ScrollModesTest, ZoomNearTheOldestLineStartsAtTheOldest) {
  ReceiveLines(30);
  const std::vector<ScreenImage> shots = Browse({kHome, kDown, kF5, kDown});
  EXPECT_EQ(Rows(shots[3], 3, 22), Numbered("rx ", 0, 19));
  EXPECT_EQ(Rows(shots[4], 3, 22), Numbered("rx ", 1, 20));
}

TEST_F(ScrollModesTest, AZoomedHistoryThatFitsRefusesTheMovementKeys) {
  ReceiveLines(17);
  const std::vector<ScreenImage> shots = Browse({kF5, kHome, kUp, kPgUp, kDown, kPgDn, kEnd, kF5});
  // The 17 stored lines and the unfinished one make 18, two short of the zoomed window's 20 rows,
  // hence the two empty ones.
  const std::vector<std::string> all = Plus(Plus(Plus(Numbered("rx ", 0, 16), "partial"), ""), "");
  EXPECT_EQ(Rows(shots[1], 3, 22), all);
  // One beep each for Home, Up, PgUp, Down and PgDn; End and both F5 are silent.
  EXPECT_EQ(Beeps(), 5);
  EXPECT_EQ(shots[6], shots[1]);
  EXPECT_EQ(Rows(shots[7], 3, 22), all);
  EXPECT_EQ(Rows(shots[8], 3, 17), Plus(Numbered("rx ", 3, 16), "partial"));
}

TEST_F(ScrollModesTest, LeavingZoomedDrawsTheLiveViewAndTheKeyboardArea) {
  ReceiveLines(50);
  SentLines(2);
  // Browse adds the F6, so the mode is left while still zoomed.
  Browse({kHome, kF5});
  EXPECT_FALSE(modes.Zoomed());
  EXPECT_EQ(Rows(console.Image(), 3, 17), Plus(Numbered("rx ", 36, 49), "partial"));
  EXPECT_EQ(Rows(console.Image(), 19, 22),
            (std::vector<std::string>{"tx 0", "tx 1", "typing", ""}));
  EXPECT_EQ(console.Image().At(1, 18).glyph, 0xCD);
  // The session key bar again, F1 usable.
  EXPECT_EQ(console.Image().At(2, 24).attribute,
            screen::MakeAttribute(settings.HighLight, settings.MenuBackgroundColour));

  // The whole type-ahead text comes back, not only what fits one row.
  typeAhead.ToggleTypeAhead();
  // These 106 characters need two rows. Browse still passes the short "typing", so the rows
  // checked below can only have come from CurrentLine.
  state.CurrentLine.Assign(std::string(100, 'a') + "typing");
  Browse({kF5});
  EXPECT_EQ(
      Rows(console.Image(), 19, 22),
      (std::vector<std::string>{std::string(80, 'a'), std::string(20, 'a') + "typing", "", ""}));
  EXPECT_EQ(console.Image().At(1, 19).attribute, Attribute(settings.HighLightTextColour));
}

// Unlike leaving zoomed, F6 does not bring the live view back here: the oldest 15 lines stay on
// the screen.
TEST_F(ScrollModesTest, LeavingUnzoomedKeepsTheViewShown) {
  ReceiveLines(50);
  Browse({kHome});
  EXPECT_EQ(Rows(console.Image(), 3, 17), Numbered("rx ", 0, 14));
}

TEST_F(ScrollModesTest, TransmitScrollModeNeedsFourLines) {
  SentLines(3);
  terminal.Type(kEnd);
  modes.TransmitScrollMode("");
  EXPECT_EQ(Beeps(), 1);
  // The key queued beforehand is still there, so the refusal returned without reading the
  // keyboard.
  EXPECT_EQ(terminal.KeysLeft(), 1u);
}

TEST_F(ScrollModesTest, TransmitScrollModeBrowsesTheSentLines) {
  SentLines(10);
  std::vector<PcKey> script(7, kUp);  // the first view's top is line 7
  // End leaves this view, and F6 is just one more ignored key. The indexes follow the script:
  // shots[8] comes after the eighth Up, shots[13] after F6 and shots[16] after End.
  script.insert(script.end(), {kUp, kDown, kDown, keys::Char('x'), kAltA, kF6, kHome, kPgDn});
  script.push_back(kEnd);
  state.TransmitCursor = {5, 4};
  const std::vector<ScreenImage> shots = Run(script, false);
  EXPECT_EQ(Rows(shots[7], 19, 22), Numbered("tx ", 0, 3));
  EXPECT_EQ(Rows(shots[8], 19, 20), (std::vector<std::string>{"Buffer Top", "tx 1"}));
  EXPECT_EQ(Rows(shots[9], 19, 22), Numbered("tx ", 0, 3));
  EXPECT_EQ(Rows(shots[10], 19, 22), Numbered("tx ", 1, 4));
  EXPECT_EQ(shots[13], shots[10]);
  EXPECT_EQ(Beeps(), 0);  // other keys are ignored silently
  EXPECT_EQ(Rows(shots[14], 19, 22), Numbered("tx ", 0, 3));
  // PgDn moves by 3, one less than the four rows, so tx 3 goes from the last row to the first.
  EXPECT_EQ(Rows(shots[15], 19, 22), Numbered("tx ", 3, 6));

  EXPECT_EQ(Rows(shots[16], 19, 22), Plus(Numbered("tx ", 7, 9), "typing"));
  EXPECT_EQ(shots[16].At(1, 19).attribute, Attribute(settings.HighLightTextColour));
  EXPECT_EQ(shots[16].At(1, 22).attribute, Attribute(settings.TransmitTextColour));
  EXPECT_EQ(console.GetCursorShape(), screen::CursorShape::kUnderline);
  EXPECT_EQ(console.CursorX(), 5);
  EXPECT_EQ(console.CursorY(), 4);
}

TEST_F(ScrollModesTest, EndInTypeAheadModeBringsTheWholeTextBackUnderItsCursor) {
  SentLines(10);
  typeAhead.ToggleTypeAhead();
  state.CurrentLine.Assign(std::string(100, 'a') + "typing");
  // The second row holds 20 + 6 = 26 characters, so column 27 of row 2 is just after the text.
  typeAhead.KeepCursor({27, 2});
  Run({kUp, kEnd}, false);
  EXPECT_EQ(
      Rows(console.Image(), 19, 22),
      (std::vector<std::string>{std::string(80, 'a'), std::string(20, 'a') + "typing", "", ""}));
  EXPECT_EQ(console.Image().At(1, 20).attribute, Attribute(settings.HighLightTextColour));
  EXPECT_EQ(console.CursorX(), 27);
  EXPECT_EQ(console.CursorY(), 2);
}

TEST_F(ScrollModesTest, TransmitViewEndsShortLinesAndShowsBufferBottom) {
  SentLines(4);
  histories.StoreTransmitLine(std::string(78, 'y'));
  const std::vector<ScreenImage> shots = Run({kDown, kEnd}, false);
  EXPECT_EQ(Trim(testing::RowText(shots[1], 22)), "Buffer Bottom");
  EXPECT_EQ(Rows(shots[2], 19, 22),
            (std::vector<std::string>{"tx 2", "tx 3", std::string(78, 'y'), "typing"}));
}

}  // namespace
}  // namespace toblix::session
