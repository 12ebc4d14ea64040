/*
 * Runs the buffer editor on a fake file system and a virtual terminal, and checks the file it
 * leaves, the screen it draws, its cursor and its beeps. A test puts a text under a name such as
 * amtor.F1 and hands Edit a list of keys, which are queued before the editor starts because it
 * keeps control until a key ends it. The screen can only be seen from the hook that runs while the
 * editor waits for a key. The box stays open on return, so tests that open the editor repeatedly
 * close it between runs.
 */
#include "buffer_editor/buffer_editor.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "screen/session_windows.hpp"
#include "support/fake_file_system.hpp"
#include "support/session_fixture.hpp"

namespace toblix::session {
namespace {

namespace keys = testing::keys;
using screen::PcKey;

using keys::kHome, keys::kLeft, keys::kRight, keys::kEnd, keys::kIns, keys::kDel, keys::kCtrlLeft,
    keys::kCtrlRight;
constexpr PcKey kCtrlC{pc::kCtrlC, 46};
constexpr PcKey kCtrlS{pc::kCtrlS, 31};
// The same code that fills the empty cells of the box, so typing it tests whether the editor can
// tell text from empty space.
constexpr char kFiller = '\xB0';

class BufferEditorTest : public testing::FeatureTest {
 protected:
  // With this mode word, buffer 1 is amtor.F1; tests for other modes assign the word again before
  // they open the editor.
  BufferEditorTest() : FeatureTest(false) { modeWord.Assign("amtor"); }

  // Runs the editor over a buffer (1 unless told) with keys; the screen as it stood at the first
  // key.
  bool Edit(const std::vector<PcKey>& script, int buffer = 1) {
    // The keys are due a little ahead of the clock, so the editor has to wait before the first one
    // and the hook below gets to run.
    for (PcKey key : script)
      terminal.Type(key, clock.Now() + 10);
    terminal.OnWait([&] {
      // Only the first wait is recorded. The member outlives the call, so a test that wants the
      // screen of a later run must clear it first.
      if (shown.empty()) {
        shown = testing::ScreenLines(console.Image());
        firstImage = console.Image();
      }
    });
    const bool opened =
        EditBufferFile(context, files, buffer, [this](int code) { faults.push_back(code); });
    // Takes the hook away, so that later waits in the same test do not record a screen.
    terminal.OnWait({});
    return opened;
  }

  testing::FakeFileSystem files;
  std::vector<std::string> shown;
  screen::ScreenImage firstImage;
  std::vector<int> faults;
};

TEST(BufferFileNameTest, IsTheModeWordAndTheFunctionKey) {
  EXPECT_EQ(MakeBufferFileName("amtor", 3), "amtor.F3");
  EXPECT_EQ(MakeBufferFileName("pactor", 10), "pactor.F10");
  EXPECT_EQ(MakeBufferFileName("baudot", 1), "baudot.F1");
}

TEST_F(BufferEditorTest, OpensTheModesBoxWithTheTextAndFillerCells) {
  files.files["amtor.F3"] = "CQ CQ";
  EXPECT_TRUE(Edit({keys::kEsc}, 3));
  // The rows count from 0 here, so shown[17] is screen row 18, the frame line that carries the
  // title.
  ASSERT_EQ(shown.size(), 25u);
  EXPECT_NE(shown[17].find(" Amtor Text "), std::string::npos);
  const std::string cell = "\u2591";  // the filler glyph, B0h
  // The lengths are in UTF-8 bytes: 3 for the frame glyph and 5 for "CQ CQ" make 8, then 3 for
  // each filler cell.
  EXPECT_EQ(shown[18].substr(0, 8 + 2 * cell.size()), "\u2502CQ CQ" + cell + cell);
  // 255 cells over rows of 78: the last 21 on the fourth row, then the window's blank.
  std::string filler;
  for (int i = 0; i < 21; ++i)
    filler += cell;
  EXPECT_EQ(shown[20].substr(shown[20].size() - 9), cell + cell + "\u2502");
  // The 21 fillers are what is left of 255 after three rows of 78. The length is 3 bytes of frame,
  // 63 of filler and 1 blank.
  EXPECT_EQ(shown[21].substr(0, 3 + filler.size() + 1), "\u2502" + filler + " ");
  // The image counts from 1: the frame is column 1, "CQ CQ" takes columns 2 to 6, and column 7 is
  // the first empty cell.
  EXPECT_EQ(firstImage.At(7, 19).glyph, 0xB0);
  EXPECT_EQ(files.files["amtor.F3"], "CQ CQ");
  EXPECT_EQ(windows.Empty(), false);  // the caller closes the box
}

TEST_F(BufferEditorTest, TheTitleFollowsTheModeWord) {
  const std::vector<std::pair<const char*, const char*>> titles = {{"amtor", " Amtor Text "},
                                                                   {"ascii", " Ascii Text "},
                                                                   {"cw", " Cw Text "},
                                                                   {"rtty", " Rtty Text "},
                                                                   {"gtor", ""},
                                                                   {"morse", ""}};
  for (const auto& [mode, title] : titles) {
    modeWord.Assign(mode);
    shown.clear();
    Edit({keys::kEsc});
    windows.CloseBox();
    ASSERT_EQ(shown.size(), 25u);
    // An empty title leaves the frame line whole.
    const bool titled = *title != '\0';
    // Searching for an empty string would succeed on any line, so modes without a title are
    // checked for the absence of the word "Text" instead.
    EXPECT_EQ(shown[17].find(titled ? title : "Text") != std::string::npos, titled) << mode;
  }
}

// The underline cursor while inserting, the block while overwriting, none after a full text;
// the same on a monochrome display.
TEST_F(BufferEditorTest, CursorShapes) {
  using screen::CursorShape;
  struct Case {
    std::string text;
    std::vector<PcKey> keys;  // the last one leaves
    std::vector<CursorShape> shapes;
  };
  const std::vector<Case> cases = {
      {"ab",
       {kIns, kIns, keys::kEsc},
       {CursorShape::kUnderline, CursorShape::kBlock, CursorShape::kUnderline}},
      {std::string(255, 'f'), {kLeft, keys::kEsc}, {CursorShape::kHidden, CursorShape::kUnderline}},
  };
  for (bool colour : {true, false}) {
    console.SetColourDisplay(colour);
    for (const Case& c : cases) {
      files.files["amtor.F1"] = c.text;
      // A second apart, so that the editor waits before each.
      for (std::size_t i = 0; i < c.keys.size(); ++i)
        terminal.Type(c.keys[i], clock.Now() + 1000 * static_cast<Millis>(i + 1));
      // One slot for each key, holding the shape seen while that key was awaited. With 3 keys
      // queued and 3 left the index is 0, with 1 left it is 2. The last key of a case must end the
      // editor, since a wait with no keys left would index past the end.
      std::vector<CursorShape> shapes(c.keys.size());
      terminal.OnWait(
          [&] { shapes[c.keys.size() - terminal.KeysLeft()] = console.GetCursorShape(); });
      EditBufferFile(context, files, 1, [](int) {});
      terminal.OnWait({});
      windows.CloseBox();
      EXPECT_EQ(shapes, c.shapes) << colour << " " << c.text.size();
    }
  }
}

TEST_F(BufferEditorTest, CtrlSWritesTheTextWithoutALineEndAndEnterOrEscLeaveTheFile) {
  Edit({keys::Char('h'), keys::Char('e'), keys::Char('l'), keys::Char('l'), keys::Char('o'),
        kCtrlS});
  EXPECT_EQ(files.files["amtor.F1"], "hello");
  windows.CloseBox();
  // Both keys drop the typed x: the file still holds what the earlier Ctrl-S wrote.
  for (PcKey leave : {keys::kEnter, keys::kEsc}) {
    Edit({keys::Char('x'), leave});
    windows.CloseBox();
    EXPECT_EQ(files.files["amtor.F1"], "hello");
  }
}

TEST_F(BufferEditorTest, Commands) {
  struct Case {
    std::string text;
    std::vector<PcKey> keys;
    std::string saved;
    int beeps;
  };
  const std::string full(255, 'f');
  // The cursor starts after the last character, so Backspace on "abc" takes the c, and Right and
  // End there only beep. Typing inserts until Ins is pressed: Home, Ins, x turns "abc" into "xbc".
  // A 176 at the very end is not saved, as it looks like an empty cell, while one with text after
  // it is.
  const std::vector<Case> cases = {
      {"abc", {kHome, kDel}, "bc", 0},
      {"abc", {keys::kBackspace}, "ab", 0},
      {"abc", {kHome, keys::kBackspace}, "abc", 1},
      {"abc", {kRight, kEnd}, "abc", 2},
      {"abc", {kHome, kIns, keys::Char('x')}, "xbc", 0},
      {"abc", {kCtrlC, keys::Char('z')}, "z", 0},
      {"ab cd", {kHome, kCtrlRight, keys::Char('X')}, "ab Xcd", 0},
      {"ab cd", {kCtrlLeft, keys::Char('X')}, "ab Xcd", 0},
      {"ab cd", {kHome, kRight, kCtrlLeft, keys::Char('X')}, "Xab cd", 0},
      {"ab", {keys::Char(kFiller), kLeft, kRight, kEnd}, "ab", 2},
      // A 176 inside the text is kept, with what follows it.
      {"abcd", {kHome, kRight, kRight, keys::Char(kFiller)}, std::string("ab\xB0") + "cd", 0},
      {std::string("ab\xB0") + "cd", {keys::Char('e')}, std::string("ab\xB0") + "cde", 0},
      // End and Ctrl-Right go on past a typed 176 to the end of the text, never back.
      {std::string("ab\xB0") + "c d",
       {kHome, kCtrlRight, kEnd, keys::Char('X')},
       std::string("ab\xB0") + "c dX",
       0},
      {"ab", {keys::Char('\t'), keys::Char('\x01')}, "ab", 0},
      // A full text leaves the cursor after the last cell: nothing can be done there.
      {full, {keys::Char('x'), kDel, kRight, kEnd, kCtrlRight}, full, 3},
      {full, {kLeft, keys::Char('x')}, full, 0},
      {full, {kLeft, kDel}, full.substr(0, 254), 0},
  };
  for (const Case& c : cases) {
    // Written afresh each time, because the case before has saved its own result under the same
    // name.
    files.files["amtor.F1"] = c.text;
    terminal.tones.clear();
    std::vector<PcKey> script = c.keys;
    // Ctrl-S both saves the result for the comparison and ends the editor, so the cases need no
    // leaving key of their own.
    script.push_back(kCtrlS);
    Edit(script);
    windows.CloseBox();
    EXPECT_EQ(files.files["amtor.F1"], c.saved) << c.text.substr(0, 10);
    EXPECT_EQ(Beeps(), c.beeps) << c.text.substr(0, 10);
  }
}

TEST_F(BufferEditorTest, AFileWithLineEndsLoadsUpToTheFirst) {
  // Only "CQ DE" is loaded, so saving without a change still drops the second line from the file.
  files.files["amtor.F1"] = "CQ DE\r\nG4XYZ";
  Edit({kCtrlS});
  EXPECT_EQ(files.files["amtor.F1"], "CQ DE");
}

TEST_F(BufferEditorTest, AFailedSaveKeepsTheOldTextAndTheEditorOpen) {
  files.files["amtor.F1"] = "old";
  files.FailReplace("amtor.F1", config::dos::kWriteProtected);
  // Ctrl-S fails and so does not end the editor, which is why the script needs Esc after it.
  Edit({keys::Char('x'), kCtrlS, keys::kEsc});
  EXPECT_EQ(files.files["amtor.F1"], "old");
  EXPECT_EQ(faults, std::vector<int>{config::dos::kWriteProtected});
  EXPECT_EQ(terminal.KeysLeft(), 0u);  // Esc reached the editor
}

TEST_F(BufferEditorTest, NavtexHasNoEditor) {
  modeWord.Assign("navtex");
  // No keys are queued: the call has to return before it waits for one, and without opening a box.
  EXPECT_FALSE(Edit({}));
  EXPECT_TRUE(windows.Empty());
}

}  // namespace
}  // namespace toblix::session
