// The options velk answers to beside its command words: --help, -h and --version.

#include <algorithm>
#include <string>
#include <vector>

#include "app/command_table.h"
#include "gtest/gtest.h"
#include "platform/console.h"
#include "tests/test_support.h"

namespace velk {
namespace {

using testing::RunVelk;
using testing::ScopedTempDir;

// Runs print in this process and returns what it wrote to standard output. The sink is a local
// string, so it must be unset before the return, or later output would go to a string that no
// longer exists.
std::string Printed(void (*print)()) {
  std::string sink;
  SetStdoutSinkForTesting(&sink);
  print();
  SetStdoutSinkForTesting(nullptr);
  return sink;
}

TEST(CommandLine, HelpListsEveryCommandWordOnStandardOutput) {
  ScopedTempDir dir;
  // Comparing with PrintHelp shows that both options give the same text; what that text must
  // contain is checked by the searches further down.
  const std::string help = Printed(PrintHelp);
  for (const char* option : {"--help", "-h"}) {
    SCOPED_TRACE(option);
    testing::RunResult run = RunVelk({option});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, help);
  }
  // The line break and eight blanks before the word, and the blank after it, match it only as the
  // start of an entry, not inside a sentence or a longer word.
  for (const char* word : {"vkd2csv", "velk2csv", "csv2vkd", "cmp", "vkdesc", "csvcheck"}) {
    EXPECT_NE(help.find(std::string("\r\n        ") + word + " "), std::string::npos) << word;
  }
  EXPECT_NE(help.find("README.md"), std::string::npos);
}

TEST(CommandLine, VersionNamesTheVersionAndThePlatform) {
  ScopedTempDir dir;
  testing::RunResult run = RunVelk({"--version"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, Printed(PrintVersion));
  // "velk 1.2.3 (System processor)"
  const std::string& line = run.output;
  // In the sample line open is 10, so the five characters from index 5 are "1.2.3". Dots are
  // counted only up to open, as the platform's part may hold some too.
  std::size_t open = line.find(" (");
  ASSERT_NE(open, std::string::npos) << line;
  EXPECT_EQ(line.compare(0, 5, "velk "), 0) << line;
  EXPECT_EQ(line.substr(5, open - 5).find_first_not_of("0123456789."), std::string::npos) << line;
  EXPECT_EQ(std::count(line.begin(), line.begin() + static_cast<long>(open), '.'), 2) << line;
  EXPECT_EQ(line.substr(line.size() - 3), ")\r\n") << line;
}

TEST(CommandLine, NearMissesOfTheOptionsAreUnknownWords) {
  ScopedTempDir dir;
  // Options must match whole and in their exact case: a longer word, a missing hyphen or a capital
  // is refused without output.
  for (const char* word : {"-H", "--HELP", "-help", "--h", "-v", "--versions", "-"}) {
    testing::RunResult run = RunVelk({word});
    EXPECT_NE(run.status, 0) << word;
    EXPECT_EQ(run.output, "") << word;
  }
}

}  // namespace
}  // namespace velk
