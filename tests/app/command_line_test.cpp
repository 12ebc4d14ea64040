// Which arguments run Toblix, which answer and end, and which are a usage error.
#include "app/command_line.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace toblix::app {
namespace {

// An option must match whole and stand alone: "--helpme" is not taken for "--help", and two valid
// options together are an error. An empty argument is an error too, unlike no argument.
TEST(ParseCommandLine, ChoosesWhatTheArgumentsAskFor) {
  struct Case {
    std::vector<std::string_view> args;
    CommandLineAction action;
  };
  const Case cases[] = {
      {{}, CommandLineAction::kRun},
      {{"--help"}, CommandLineAction::kHelp},
      {{"-h"}, CommandLineAction::kHelp},
      {{"--version"}, CommandLineAction::kVersion},
      {{"-V"}, CommandLineAction::kVersion},
      {{""}, CommandLineAction::kUsageError},
      {{"--helpme"}, CommandLineAction::kUsageError},
      {{"-x"}, CommandLineAction::kUsageError},
      {{"/dev/ttyS0"}, CommandLineAction::kUsageError},
      {{"--help", "--version"}, CommandLineAction::kUsageError},
  };
  for (const Case& c : cases) {
    // The first case has no args[0] to name it by.
    SCOPED_TRACE(c.args.empty() ? "(none)" : std::string(c.args[0]));
    EXPECT_EQ(ParseCommandLine(c.args), c.action);
  }
}

TEST(UsageText, FitsATerminalAndNamesWhatAUserCanSet) {
  const std::string text = UsageText();
  for (const char* word : {"TOBLIX_COM1", "TOBLIX_COM2", "TOBLIX_LPT1", "toblix.cfg"})
    EXPECT_NE(text.find(word), std::string::npos) << word;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    // Must stop the test: npos + 1 wraps to 0, so going on would start again at the first line and
    // never end. It also makes the last line end in a newline.
    ASSERT_NE(end, std::string::npos);
    EXPECT_LE(end - start, 80u) << text.substr(start, end - start);
    start = end + 1;
  }
}

}  // namespace
}  // namespace toblix::app
