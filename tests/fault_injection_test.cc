// Faults a user's machine can throw at velk: a full or closed standard output, file-system
// errors, a process killed half-way.  Each must end in a non-zero status, never in a silent
// success, and must not cost a record file that existed before.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "tests/test_support.h"

namespace velk {
namespace {

using testing::ScopedTempDir;
using testing::WriteBytes;

enum class Stdout { DEV_FULL, CLOSED };

// Runs velk with its standard output on /dev/full or closed.  Returns the exit status, or -1
// when the program did not exit normally.
int RunVelkWithStdout(Stdout kind, const std::vector<std::string>& args) {
  std::vector<std::string> words{VELK_EXE};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    if (kind == Stdout::DEV_FULL) {
      int fd = open("/dev/full", O_WRONLY);
      if (fd < 0) _exit(126);
      dup2(fd, STDOUT_FILENO);
      close(fd);
    } else {
      close(STDOUT_FILENO);
    }
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

class DumpOutputFault : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteBytes("d.bin", std::string("\x08\x00\x08\x00", 4));  // one 8-bit integer
    WriteBytes("small.bin", "A");
    // Far more text than the console buffers, so the failure shows before the end.
    WriteBytes("big.bin", std::string(1 << 20, 'A'));
  }

  void ExpectFailure(Stdout kind) {
    for (const char* records : {"small.bin", "big.bin"}) {
      EXPECT_GT(RunVelkWithStdout(kind, {"velk2csv", "d.bin", records}), 0) << records;
    }
  }

  ScopedTempDir dir;
};

TEST_F(DumpOutputFault, FailsWhenStandardOutputIsFull) { ExpectFailure(Stdout::DEV_FULL); }

// Not run under valgrind, which puts its own log file on a closed standard output.
TEST_F(DumpOutputFault, FailsWhenStandardOutputIsClosed) { ExpectFailure(Stdout::CLOSED); }

TEST(FaultInjection, UsageFailsWhenStandardOutputIsFull) {
  ScopedTempDir dir;
  EXPECT_GT(RunVelkWithStdout(Stdout::DEV_FULL, {}), 0);
}

}  // namespace
}  // namespace velk
