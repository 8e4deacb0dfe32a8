// What velk writes where a person reads it: a pseudo-terminal stands in for the terminal.

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/command_table.h"
#include "gtest/gtest.h"
#include "platform/console.h"
#include "tests/velk_child.h"

namespace velk {
namespace {

// Runs velk with its standard output on a new pseudo-terminal, with no translation of line ends
// by the terminal, and returns all it wrote there.
testing::RunResult RunOnTerminal(const std::vector<std::string>& args,
                                 const std::vector<std::string>& environment) {
  testing::RunResult result{-1, ""};
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return result;
  std::string slavePath = ptsname(master);
  int slave = open(slavePath.c_str(), O_RDWR | O_NOCTTY);
  termios mode;
  tcgetattr(slave, &mode);
  cfmakeraw(&mode);
  tcsetattr(slave, TCSANOW, &mode);
  testing::ChildOptions options;
  options.stdoutPath = slavePath;
  options.environment = environment;
  pid_t pid = testing::StartVelk(args, options);
  // Read while it runs: a terminal holds only a few kilobytes before the writer waits.
  char buffer[4096];
  for (;;) {
    pollfd ready{master, POLLIN, 0};
    if (poll(&ready, 1, 20) > 0) {
      ssize_t n = read(master, buffer, sizeof buffer);
      if (n > 0) {
        result.output.append(buffer, static_cast<std::size_t>(n));
        continue;
      }
    }
    if (waitpid(pid, nullptr, WNOHANG) != 0) break;
  }
  close(slave);
  close(master);
  return result;
}

std::string UsageAs(bool utf8) {
  std::string sink;
  SetStdoutSinkForTesting(&sink, utf8);
  PrintUsage();
  SetStdoutSinkForTesting(nullptr);
  return sink;
}

struct OutputCase {
  const char* name;
  bool terminal;
  std::vector<std::string> environment;
  bool utf8;
};

TEST(Terminal, ShowsUtf8WhereTheLocaleSaysSoAndPipesGetTheBytes) {
  const std::string utf8 = UsageAs(true);
  const std::string bytes = UsageAs(false);
  ASSERT_NE(utf8.find("\xe5\x90\x8d\xe7\xa7\xb0"), std::string::npos);  // 名称 in UTF-8
  ASSERT_NE(bytes.find("\x96\xbc\x8f\xcc"), std::string::npos);         // 名称 in code page 932
  const OutputCase cases[] = {
      {"UTF-8 terminal", true, {"LC_ALL=C.UTF-8", "VELK_OUTPUT="}, true},
      {"UTF-8 through LANG", true, {"LC_ALL=", "LC_CTYPE=", "LANG=C.UTF-8", "VELK_OUTPUT="}, true},
      {"LC_ALL before LANG", true, {"LC_ALL=C", "LANG=C.UTF-8", "VELK_OUTPUT="}, false},
      {"terminal of another character set", true, {"LC_ALL=C", "VELK_OUTPUT="}, false},
      {"bytes forced", true, {"LC_ALL=C.UTF-8", "VELK_OUTPUT=cp932"}, false},
      {"UTF-8 forced", true, {"LC_ALL=C", "VELK_OUTPUT=utf-8"}, true},
      {"pipe", false, {"LC_ALL=C.UTF-8", "VELK_OUTPUT="}, false},
      {"pipe with UTF-8 forced", false, {"LC_ALL=C", "VELK_OUTPUT=utf-8"}, true},
      {"UTF-8 forced in capitals", false, {"LC_ALL=C", "VELK_OUTPUT=UTF-8"}, true},
      {"bytes forced in capitals", true, {"LC_ALL=C.UTF-8", "VELK_OUTPUT=CP932"}, false},
      {"an unknown name changes nothing", true, {"LC_ALL=C.UTF-8", "VELK_OUTPUT=latin1"}, true},
  };
  for (const OutputCase& c : cases) {
    SCOPED_TRACE(c.name);
    testing::ChildOptions piped;
    piped.environment = c.environment;
    std::string output = c.terminal ? RunOnTerminal({}, c.environment).output
                                    : testing::RunVelkWith({}, piped).output;
    EXPECT_EQ(output, c.utf8 ? utf8 : bytes);
  }
}

}  // namespace
}  // namespace velk
