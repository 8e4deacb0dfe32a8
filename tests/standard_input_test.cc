// "-" (and on POSIX /dev/stdin) as an input of velk2csv and cmp: the bytes come through a pipe.

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "messages/messages.h"
#include "messages/reason.h"
#include "platform/system_error.h"
#include "tests/test_support.h"
#ifndef _WIN32
#include "tests/velk_child.h"
#endif

namespace velk {
namespace {

using testing::RunVelk;
using testing::ScopedTempDir;
using testing::WriteBytes;

#ifdef _WIN32
int MakePipe(int ends[2]) { return _pipe(ends, 65536, _O_BINARY); }
bool WriteWhole(int fd, const std::string& bytes) {
  return _write(fd, bytes.data(), static_cast<unsigned>(bytes.size())) ==
         static_cast<int>(bytes.size());
}
#else
int MakePipe(int ends[2]) { return pipe(ends); }
bool WriteWhole(int fd, const std::string& bytes) {
  return write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}
#endif

// Runs velk with input on its standard input through a pipe.  The input is small enough to fit
// the pipe whole, so it is written before velk starts.
testing::RunResult RunVelkReading(const std::string& input, const std::vector<std::string>& args) {
  int ends[2];
  if (MakePipe(ends) != 0) return {-1, ""};
  EXPECT_TRUE(WriteWhole(ends[1], input));
  close(ends[1]);
  int saved = dup(0);
  dup2(ends[0], 0);
  close(ends[0]);
  testing::RunResult run = RunVelk(args);
  dup2(saved, 0);
  close(saved);
  return run;
}

struct InputCase {
  const char* name;
  std::vector<std::string> args;  // reading standard input
  std::vector<std::string> same;  // the same command with the input as a file
};

TEST(StandardInput, ReadsLikeTheFileItCarries) {
  ScopedTempDir dir;
  // CHAR 1, INT 8: CR, LF and 0x1A in the records, which a text-mode read would change.
  WriteBytes("d.bin", std::string("\x10\x00\x41\x08\x00", 5));
  const std::string records(
      "\r\n\x1a\x1a\x00\xff"
      "AB",
      8);
  WriteBytes("r.bin", records);
  WriteBytes("other.bin", records.substr(0, 7) + "C");
  const InputCase cases[] = {
      {"dump of -", {"velk2csv", "d.bin", "-"}, {"velk2csv", "d.bin", "r.bin"}},
      {"cmp - first", {"cmp", "-", "other.bin"}, {"cmp", "r.bin", "other.bin"}},
      {"cmp - second", {"cmp", "other.bin", "-"}, {"cmp", "other.bin", "r.bin"}},
#ifndef _WIN32
      {"dump of /dev/stdin", {"velk2csv", "d.bin", "/dev/stdin"}, {"velk2csv", "d.bin", "r.bin"}},
      {"cmp /dev/fd/0", {"cmp", "/dev/fd/0", "other.bin"}, {"cmp", "r.bin", "other.bin"}},
#endif
  };
  for (const InputCase& c : cases) {
    SCOPED_TRACE(c.name);
    testing::RunResult expected = RunVelk(c.same);
    ASSERT_FALSE(expected.output.empty());
    testing::RunResult run = RunVelkReading(records, c.args);
    EXPECT_EQ(run.status, expected.status);
    EXPECT_EQ(run.output, expected.output);
  }
}

TEST(StandardInput, IsReadOnceOnly) {
  ScopedTempDir dir;
  testing::RunResult run = RunVelkReading("abc", {"cmp", "-", "-"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.output, testing::Crlf(MSG_STDIN_TWICE));
}

struct RefusedInput {
  const char* name;
  const char* path;
  const char* reason;
};

// Only standard input itself is read though no regular file: a named pipe given by its path
// could wait for ever for a writer, a device could never end.
TEST(StandardInput, OtherInputsThatAreNoFilesAreRefusedWithTheReason) {
  ScopedTempDir dir;
  WriteBytes("a.bin", "abc");
  testing::MakeDirectory("folder");
  std::vector<RefusedInput> cases = {
      {"missing", "nope.bin", REASON_NOT_FOUND},
      {"folder", "folder", REASON_IS_FOLDER},
  };
#ifndef _WIN32
  ASSERT_EQ(mkfifo("fifo", 0600), 0);
  cases.push_back({"named pipe", "fifo", REASON_NOT_A_FILE});
  cases.push_back({"device", "/dev/zero", REASON_NOT_A_FILE});
#endif
  for (const RefusedInput& c : cases) {
    SCOPED_TRACE(c.name);
    testing::RunResult run = RunVelkReading("abc", {"cmp", "a.bin", c.path});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.output, testing::Crlf(ComposeMessage(MSG_FILE_OPEN, {c.path, c.reason})));
  }
}

#ifndef _WIN32
// Started with standard input closed, velk must not take the first file it opens for it: that
// file, given as the other input, would be read a second time as "-".
TEST(StandardInput, ClosedIsAFailedReadNotAnotherFile) {
  ScopedTempDir dir;
  WriteBytes("d.bin", std::string("\x08\x00\x08\x00", 4));  // INT 8
  WriteBytes("a.bin", "abc");
  const std::string unreadable = ReasonText(SystemErrorOf(EBADF));
  const struct {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string message;
  } cases[] = {
      {"cmp - first", {"cmp", "-", "a.bin"}, 2, ComposeMessage(MSG_FILE_READ, {"-", unreadable})},
      {"cmp - second", {"cmp", "a.bin", "-"}, 2, ComposeMessage(MSG_FILE_READ, {"-", unreadable})},
      {"dump of -",
       {"velk2csv", "d.bin", "-"},
       5,
       ComposeMessage(MSG_RECORD_READ, {"-", unreadable})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::ChildOptions options;
    options.setup = [] { close(STDIN_FILENO); };
    testing::RunResult run = testing::RunVelkWith(c.args, options);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.output, testing::Crlf(c.message));
  }
}
#endif

}  // namespace
}  // namespace velk
