// The printer echo against a recording printer: the line and page rules for each setting, the
// switch-on refusal of a printer that is not ready, and the fault boxes while echoing.
#include "printer/printer_echo.hpp"

#include <gtest/gtest.h>

#include <string>

#include "base/pc_keys.hpp"
#include "screen/direct_screen.hpp"
#include "support/fake_printer_port.hpp"
#include "support/session_fixture.hpp"

namespace toblix::printer {
namespace {

using testing::keys::Char;
using testing::keys::Ext;

class PrinterEchoTest : public testing::FeatureTest {
 protected:
  testing::FakePrinterPort printer;

  // Each test that uses this calls it before building its echo. A zero paper size means no width
  // is set, and zero lines per page means no page counting.
  void Shape(int lineFeed, int paperSize, int linesPerPage) {
    settings.LineFeed = static_cast<std::uint8_t>(lineFeed);
    settings.PaperSize = static_cast<std::uint8_t>(paperSize);
    settings.LinesPerPage = static_cast<std::uint8_t>(linesPerPage);
  }

  static void Print(PrinterEcho& echo, std::string_view bytes) {
    for (char c : bytes)
      echo.PrintByte(static_cast<std::uint8_t>(c));
  }

  // Three columns are read, so the shorter label carries a trailing blank: "On " against "Off".
  // The slot names what the key will do next, so it reads "Off" while the echo runs.
  std::string SlotText() const { return Row(25, 11, 13); }
};

TEST_F(PrinterEchoTest, LineAndPageRules) {
  struct Case {
    const char* what;
    int lineFeed, paperSize, linesPerPage;
    std::string received;
    std::string printed;
  };
  const std::string line100(100, 'x');
  const std::string line133(133, 'y');
  const Case cases[] = {
      {"line feed on prints one LF per CR", 1, 0, 0, "AB\r\nC", "AB\r\nC"},
      {"line feed off prints every byte as it came", 0, 0, 0, "AB\r\nC", "AB\r\nC"},
      {"a line breaks after the paper's width", 0, 80, 0, line100,
       std::string(80, 'x') + "\r\n" + std::string(20, 'x')},
      {"without a width a line breaks after 132", 0, 0, 0, line133,
       std::string(132, 'y') + "\r\n" + "y"},
      {"page counting without a width prints no line end of its own", 0, 0, 55, line133 + "\r",
       line133 + "\r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Shape(c.lineFeed, c.paperSize, c.linesPerPage);
    // A new port and echo for each case start the column and line counts at zero, so no case
    // inherits a half-filled line.
    testing::FakePrinterPort fresh;
    PrinterEcho echo(context, fresh);
    Print(echo, c.received);
    EXPECT_EQ(fresh.printed, c.printed);
  }
}

TEST_F(PrinterEchoTest, AFormFeedEndsEachPage) {
  Shape(0, 80, 60);
  PrinterEcho echo(context, printer);
  std::string expected;
  for (int line = 1; line <= 61; ++line) {
    Print(echo, "text\r");
    expected += "text\r";
    if (line == 60) expected += "\f";
  }
  EXPECT_EQ(printer.printed, expected);
  EXPECT_EQ(echo.PrinterLines(), 1);

  // Full-width lines end with a CR LF of the printer's own and count as lines too.
  Shape(0, 80, 55);
  PrinterEcho wide(context, printer);
  // The port is shared with the echo above, so its record is emptied before sizes are checked.
  printer.printed.clear();
  Print(wide, std::string(55 * 80, 'z'));
  // 55 lines of 80 bytes plus CR LF make 4510, and the form feed makes 4511. The last break is
  // already included, so a line ends on its 80th byte without waiting for an 81st.
  EXPECT_EQ(printer.printed.size(), 55u * 82u + 1u);
  EXPECT_EQ(printer.printed.back(), '\f');
  EXPECT_EQ(printer.printed.substr(80, 2), "\r\n");

  // Without a width, only a CR or more than 132 bytes end a line.
  Shape(0, 0, 55);
  PrinterEcho narrow(context, printer);
  Print(narrow, std::string(132, 'a'));
  EXPECT_EQ(narrow.PrinterLines(), 0);
  Print(narrow, "a");
  // The 133rd byte ends the line and leaves the column at 0, not 1.
  EXPECT_EQ(narrow.PrinterLines(), 1);
  EXPECT_EQ(narrow.PrinterColumn(), 0);
}

TEST_F(PrinterEchoTest, F2StartsAndStopsTheEcho) {
  PrinterEcho echo(context, printer);
  registry.RunKey(screen::keys::kF2);
  EXPECT_TRUE(echo.Active());
  EXPECT_EQ(printer.opens, 1);
  EXPECT_EQ(SlotText(), "Off");
  EXPECT_EQ(AttrAt(11, 25), screen::MakeAttribute(settings.SelectedItemTextColour,
                                                  settings.SelectedItemBackground));
  registry.FeedByte('Q');
  EXPECT_EQ(printer.printed, "Q");

  registry.RunKey(screen::keys::kF2);
  EXPECT_FALSE(echo.Active());
  EXPECT_EQ(printer.closes, 1);
  EXPECT_EQ(SlotText(), "On ");
  EXPECT_EQ(AttrAt(11, 25), screen::MakeAttribute(settings.MenText, settings.MenuBackgroundColour));
}

TEST_F(PrinterEchoTest, APrinterThatIsNotReadyLeavesTheEchoOff) {
  for (bool opens : {false, true}) {
    SCOPED_TRACE(opens ? "opens but not ready" : "does not open");
    testing::FakePrinterPort off;
    off.openResult = opens;
    off.ready = false;
    PrinterEcho echo(context, off);
    session::MarkStateSlot(console, settings, keyBar, kPrinterEchoSlot, false);
    const screen::ScreenImage before = console.Image();
    // The box stays up until a key; an extended key is read whole.
    std::string shown;
    terminal.OnWait([&] {
      if (!shown.empty()) return;
      shown = Row(11, 20, 60) + "|" + Row(12, 20, 60);
      terminal.Type(Ext(pc::kF1));
    });
    echo.PrinterToggle();
    terminal.OnWait(nullptr);
    EXPECT_FALSE(echo.Active());
    EXPECT_EQ(SlotText(), "On ");
    EXPECT_EQ(off.closes, 1);
    EXPECT_EQ(shown.substr(0, 36), "     Your Printer is Not Switched on");
    EXPECT_NE(shown.find("|     -=<Press any key to continue>=-"), std::string::npos);
    EXPECT_EQ(terminal.KeysLeft(), 0u);
    EXPECT_TRUE(console.Image() == before);
  }
}

// One box per fault, then the echo is off: a printer that fails every byte would otherwise
// ask for a key per received byte. F2 starts it again.
TEST_F(PrinterEchoTest, AFaultWhileEchoingIsReportedOnceAndTheEchoGoesOff) {
  Shape(1, 0, 0);
  PrinterEcho echo(context, printer);
  state.ReceiveCursor = {5, 7};

  struct Case {
    int code;
    std::string_view message;
  };
  for (const Case& c : {Case{kOutOfPaper, "    Your Printer Has Run Out Of PAPER"},
                        Case{kPrinterOffLine, "    Your Printer Is OFF line"}}) {
    SCOPED_TRACE(c.code);
    registry.RunKey(screen::keys::kF2);
    ASSERT_TRUE(echo.Active());
    screen::SelectReceiveWindow(console, settings);
    printer.printed.clear();
    // The CR fails: its LF is not tried, and the box waits for a key.
    printer.writeResults = {kPrinterOk, c.code, c.code, c.code};
    std::string shown;
    int boxes = 0;
    terminal.OnWait([&] {
      if (shown.empty()) shown = Row(11, 20, 60) + "|" + Row(12, 20, 60);
      ++boxes;
      terminal.Type(Char(' '));
    });
    Print(echo, "A\r");
    terminal.OnWait(nullptr);
    EXPECT_EQ(shown.substr(0, c.message.size()), c.message);
    EXPECT_NE(shown.find(" -=<Press any Key to Continue>=-"), std::string::npos);
    EXPECT_EQ(boxes, 1);
    EXPECT_EQ(printer.printed, "A");
    EXPECT_FALSE(echo.Active());
    EXPECT_EQ(SlotText(), "On ");
    // The receive path goes on where it was, in the receive window.
    EXPECT_EQ(console.CurrentWindow().top, 3);
    EXPECT_EQ(console.CursorX(), 5);
    EXPECT_EQ(console.CursorY(), 7);
    EXPECT_EQ(terminal.KeysLeft(), 0u);
    printer.writeResults.clear();
  }
}

// A printer that holds what it is given and takes none of it for the not-ready time (a
// command that never reads) shows the not-ready box once and the echo goes off; one that
// keeps taking bytes, however slowly, does not.
TEST_F(PrinterEchoTest, APrinterThatTakesNothingForTheNotReadyTimeIsSwitchedOff) {
  Shape(0, 0, 0);
  PrinterEcho echo(context, printer);
  registry.RunKey(screen::keys::kF2);
  screen::SelectReceiveWindow(console, settings);
  printer.taking = false;
  Print(echo, "held");
  clock.Advance(kNotReadyTime - 1);
  Print(echo, "x");
  EXPECT_TRUE(echo.Active());
  printer.taking = true;
  Print(echo, "y");  // taken: the printer lives
  printer.taking = false;
  clock.Advance(kNotReadyTime - 1);
  Print(echo, "z");
  EXPECT_TRUE(echo.Active());

  clock.Advance(1);
  int boxes = 0;
  std::string shown;
  terminal.OnWait([&] {
    if (shown.empty()) shown = Row(11, 20, 60);
    ++boxes;
    terminal.Type(Char(' '));
  });
  Print(echo, "z");
  terminal.OnWait(nullptr);
  EXPECT_EQ(boxes, 1);
  EXPECT_EQ(shown.substr(0, 36), "     Your Printer is Not Switched on");
  EXPECT_FALSE(echo.Active());
  EXPECT_EQ(SlotText(), "On ");
  EXPECT_EQ(printer.closes, 1);
}

TEST_F(PrinterEchoTest, ASessionThatEndsWithTheEchoOnClosesThePrinter) {
  {
    PrinterEcho echo(context, printer);
    echo.PrinterToggle();
  }
  EXPECT_EQ(printer.closes, 1);
  EXPECT_FALSE(registry.FeedByte('x'));  // its tap went with it
}

}  // namespace
}  // namespace toblix::printer
