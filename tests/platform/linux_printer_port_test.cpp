// The Linux printer on the kinds of TOBLIX_LPT1: a file, a command's input, a character
// device that cannot tell its status, and targets that are no printer.
#include "platform/linux_printer_port.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/device_waits.hpp"

namespace toblix::platform {
namespace {

namespace fs = std::filesystem;

class LinuxPrinterPortTest : public ::testing::Test {
 protected:
  fs::path folder = fs::temp_directory_path() / ("toblix-printer-" + std::to_string(getpid()));

  void SetUp() override { fs::create_directories(folder); }
  void TearDown() override { fs::remove_all(folder); }

  static std::string ReadAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  static void Print(LinuxPrinterPort& printer, std::string_view text) {
    for (char c : text)
      ASSERT_EQ(printer.WriteByte(static_cast<std::uint8_t>(c)), printer::kPrinterOk);
  }
};

TEST_F(LinuxPrinterPortTest, AFileIsCreatedThenAppendedToAndAlwaysReady) {
  const fs::path file = folder / "printout.txt";
  LinuxPrinterPort printer(file.string());
  ASSERT_TRUE(printer.Open());
  EXPECT_TRUE(printer.Ready());
  Print(printer, "first\r\n");
  printer.Close();
  ASSERT_TRUE(printer.Open());
  Print(printer, "second");
  EXPECT_EQ(ReadAll(file), "first\r\nsecond");  // each byte is written through at once
  printer.Close();
  EXPECT_EQ(printer.WriteByte('x'), printer::kPrinterOffLine);
}

TEST_F(LinuxPrinterPortTest, ACommandGetsThePrintoutOnItsInput) {
  const fs::path out = folder / "out";
  {
    LinuxPrinterPort printer("|cat > '" + out.string() + "'");
    ASSERT_TRUE(printer.Open());
    EXPECT_TRUE(printer.Ready());
    Print(printer, "via a pipe\r\n");
    printer.Close();
  }  // the port waits for the command to take the rest of its input
  EXPECT_EQ(ReadAll(out), "via a pipe\r\n");
}

TEST_F(LinuxPrinterPortTest, ACommandThatHasEndedIsNotReadyAndOffLine) {
  LinuxPrinterPort printer("|exit 0");
  ASSERT_TRUE(printer.Open());
  testing::Eventually([&] { return !printer.Ready(); });
  EXPECT_FALSE(printer.Ready());
  EXPECT_EQ(printer.WriteByte('x'), printer::kPrinterOffLine);  // and the program goes on
}

// A printer that stops taking bytes (a pipe whose reader never reads) never holds the writer
// up: what does not go in is held, up to the limit, and handed on as the reader takes more;
// closing gives it up after a short while rather than wait for ever.
TEST_F(LinuxPrinterPortTest, APrinterThatStopsTakingNeverBlocksTheWrites) {
  const fs::path fifo = folder / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  LinuxPrinterPort printer(fifo.string());
  ASSERT_TRUE(printer.Open());
  std::size_t written = 0;
  int result = printer::kPrinterOk;
  while (result == printer::kPrinterOk) {
    result = printer.WriteByte('x');
    if (result == printer::kPrinterOk) ++written;
  }
  EXPECT_EQ(result, printer::kPrinterBusy);
  EXPECT_EQ(printer.Held(), kPrinterHoldLimit);
  EXPECT_EQ(printer.Taken() + printer.Held(), written);
  const std::uint64_t taken = printer.Taken();
  char buffer[4096];
  ASSERT_GT(read(reader, buffer, sizeof buffer), 0);
  EXPECT_EQ(printer.WriteByte('y'), printer::kPrinterOk);
  EXPECT_GT(printer.Taken(), taken);
  const auto start = std::chrono::steady_clock::now();
  printer.Close();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  close(reader);
}

// A command whose program is not there is a printer that is not switched on, told at once
// rather than at the first byte; what only the shell can judge is left to it.
TEST_F(LinuxPrinterPortTest, ACommandIsOpenedOnlyWhenItsProgramCanStart) {
  const struct {
    std::string command;
    bool opens;
  } cases[] = {
      {"toblix-no-such-spooler -P lp", false},
      {"/nonexistent/lpr", false},
      {"   ", false},
      {"cat >/dev/null", true},
      {"  /bin/cat", true},
      {"exec cat >/dev/null", true},
      {"LANG=C cat >/dev/null", true},
      {"(cat) >/dev/null", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    LinuxPrinterPort printer("|" + c.command);
    EXPECT_EQ(printer.Open(), c.opens);
  }
}

TEST_F(LinuxPrinterPortTest, TargetsThatAreNoPrinter) {
  for (const std::string& target : {std::string("/dev/toblix-no-such-printer"), folder.string(),
                                    (folder / "missing-folder" / "file").string()}) {
    SCOPED_TRACE(target);
    LinuxPrinterPort printer(target);
    EXPECT_FALSE(printer.Open());
    EXPECT_FALSE(printer.Ready());
  }
  // A character device that is not a parallel port takes what it is given.
  LinuxPrinterPort null("/dev/null");
  ASSERT_TRUE(null.Open());
  EXPECT_TRUE(null.Ready());
  EXPECT_EQ(null.WriteByte('x'), printer::kPrinterOk);
}

TEST_F(LinuxPrinterPortTest, TheTargetComesFromTheEnvironment) {
  unsetenv("TOBLIX_LPT1");
  EXPECT_EQ(PrinterTargetFromEnvironment(), "/dev/lp0");
  setenv("TOBLIX_LPT1", "|lpr", 1);
  EXPECT_EQ(PrinterTargetFromEnvironment(), "|lpr");
  unsetenv("TOBLIX_LPT1");
}

}  // namespace
}  // namespace toblix::platform
