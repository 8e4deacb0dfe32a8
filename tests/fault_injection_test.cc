// Faults a user's machine can throw at velk's commands: a full or closed standard output, named
// pipes where files belong, arguments that would make a command overwrite what it reads, an
// interrupt while another export shares the folder.  Each must end in a non-zero status, never in
// a silent success.  The import's own faults are in import_fault_test.cc.

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "commands/checks/check_support.h"
#include "commands/dump_command.h"
#include "commands/export_command.h"
#include "compare/compare_command.h"
#include "gtest/gtest.h"
#include "messages/check_messages.h"
#include "messages/messages.h"
#include "messages/reason.h"
#include "platform/child_process.h"
#include "tests/test_support.h"
#include "tests/velk_child.h"

namespace velk {
namespace {

namespace fs = std::filesystem;

using testing::CapturedStdout;
using testing::Crlf;
using testing::ReadBytes;
using testing::RunVelkWith;
using testing::RunVelkWithStdout;
using testing::ScopedTempDir;
using testing::Stdout;
using testing::WriteBytes;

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

// Whatever a command has to say, and its own status would be 0 for, is lost on a full output:
// the status must tell.
TEST(FaultInjection, EveryCommandThatPrintsFailsWhenStandardOutputIsFull) {
  ScopedTempDir dir;
  WriteBytes("a.bin", "same");
  WriteBytes("b.bin", "same");
  const std::vector<std::string> runs[] = {
      {},                         // the usage text
      {"cmp", "a.bin", "b.bin"},  // the size line of equal files
  };
  for (const auto& args : runs) {
    EXPECT_GT(RunVelkWithStdout(Stdout::DEV_FULL, args), 0) << (args.empty() ? "usage" : args[0]);
  }
  // cmp's 1 means the files differ: trouble is 2, whether the files are the same or not.
  WriteBytes("c.bin", "some");
  EXPECT_EQ(RunVelkWithStdout(Stdout::DEV_FULL, {"cmp", "a.bin", "b.bin"}), 2);
  EXPECT_EQ(RunVelkWithStdout(Stdout::DEV_FULL, {"cmp", "a.bin", "c.bin"}), 2);
}

// The checks and the diff say 1 for a finding or a difference: a report lost on a full output is
// trouble, 2, whatever it held.
TEST(FaultInjection, ChecksAndDiffFailAsTroubleWhenTheirReportIsLost) {
  ScopedTempDir dir;
  WriteBytes("def.ini", "[S]\nINT 8\n");
  WriteBytes("S.BIN", "AB");
  WriteBytes("T.BIN", "AC");
  WriteBytes("S.CSV", "65\r\n66\r\n");
  const std::vector<std::string> runs[] = {
      {"vkdcheck", "def.ini", ".", ".BIN"},           // clean
      {"csvcheck", "def.ini", ".", ".CSV"},           // clean
      {"vkddiff", "def.ini", "S", "S.BIN", "S.BIN"},  // equal
      {"vkddiff", "def.ini", "S", "S.BIN", "T.BIN"},  // different
  };
  for (const auto& args : runs) {
    SCOPED_TRACE(args[0] + " " + args.back());
    EXPECT_EQ(RunVelkWithStdout(Stdout::DEV_FULL, args), 2);
  }
}

// A named pipe where a file is expected would block an open for reading until a writer came,
// which may be never.  Each command must refuse it as not a file and go on.
TEST(FaultInjection, NamedPipesInPlaceOfInputFilesAreRefusedWithoutWaiting) {
  ScopedTempDir dir;
  WriteBytes("d.bin", std::string("\x08\x00\x08\x00", 4));
  WriteBytes("r.bin", "A");
  WriteBytes("layout.ini", "[A]\nINT 8\n");
  testing::MakeDirectory("text");
  testing::MakeDirectory("records");
  for (const char* fifo : {"fifo", "text/A.CSV"}) ASSERT_EQ(mkfifo(fifo, 0600), 0) << fifo;
  struct {
    std::vector<std::string> args;
    std::string output;
  } cases[] = {
      {{"velk2csv", "fifo", "r.bin"}, ComposeMessage(MSG_DESCRIPTOR_OPEN, {"fifo"})},
      {{"velk2csv", "d.bin", "fifo"}, ComposeMessage(MSG_RECORD_OPEN, {"fifo"})},
      {{"csv2vkd", "fifo", "text", "records", ".BIN"}, ComposeMessage(MSG_LAYOUT_OPEN, {"fifo"})},
      {{"csv2vkd", "layout.ini", "text", "records", ".BIN"},
       ComposeMessage(MSG_TEXT_OPEN, {"text/A.CSV", REASON_NOT_A_FILE})},
      {{"cmp", "fifo", "r.bin"}, ""},
  };
  testing::ChildOptions options;
  // Should an open wait after all, the alarm ends the run and the test fails rather than hangs.
  options.setup = [] { alarm(10); };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1] + " " + c.args[2]);
    testing::RunResult run = RunVelkWith(c.args, options);
    EXPECT_GT(run.status, 0);
    if (!c.output.empty()) {
      EXPECT_EQ(run.output, Crlf(c.output));
    }
  }
}

// A slip in the export's arguments can make a text file the very record file it is dumped from,
// which the redirection would empty before the dump reads it.  Such a section is refused.
TEST(FaultInjection, ExportNeverWritesTextOverTheFilesItReads) {
  ScopedTempDir dir;
  WriteBytes("layout.ini", "[A]\nINT 8\n[tmp]\nINT 8\n");
  testing::MakeDirectory("d");
  WriteBytes("d/A.BIN", "AB");
  WriteBytes("d/tmp.BIN", "CD");
  fs::create_directory_symlink("d", "alias");
  struct {
    const char* textDir;
    const char* extension;
    std::string output;
  } cases[] = {
      {"d", ".BIN",
       ComposeMessage(MSG_SAME_FILE, {"d/A.BIN", "d/A.BIN"}) +
           ComposeMessage(MSG_SAME_FILE, {"d/tmp.BIN", "d/tmp.BIN"})},
      {"alias", ".BIN",
       ComposeMessage(MSG_SAME_FILE, {"alias/A.BIN", "d/A.BIN"}) +
           ComposeMessage(MSG_SAME_FILE, {"alias/tmp.BIN", "d/tmp.BIN"})},
      // The text of [tmp] would be the descriptor file the dump is about to read.
      {".", ".bin", ComposeMessage(MSG_SAME_FILE, {"./tmp.bin", "tmp.bin"})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.textDir);
    testing::RunResult run =
        RunVelkWith({"vkd2csv", "layout.ini", "d", c.textDir, c.extension}, {});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output, Crlf(c.output));
    EXPECT_EQ(ReadBytes("d/A.BIN"), "AB");
    EXPECT_EQ(ReadBytes("d/tmp.BIN"), "CD");
    EXPECT_FALSE(fs::exists("tmp.bin"));
  }
  EXPECT_EQ(ReadBytes("A.bin"), "65\r\n66\r\n");  // the section that was not refused
}

TEST(FaultInjection, ImportNeverWritesRecordsOverTheTextItReads) {
  ScopedTempDir dir;
  WriteBytes("layout.ini", "[A]\nINT 8\n");
  testing::MakeDirectory("d");
  WriteBytes("d/A.CSV", "65\n");
  testing::RunResult run = RunVelkWith({"csv2vkd", "layout.ini", "d", "d", ".CSV"}, {});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.output, Crlf(ComposeMessage(MSG_SAME_FILE, {"d/A.CSV", "d/A.CSV"})));
  EXPECT_EQ(ReadBytes("d/A.CSV"), "65\n");
  EXPECT_EQ(RunVelkWith({"csv2vkd", "layout.ini", "d", "d", ".BIN"}, {}).status, 0);
  EXPECT_EQ(ReadBytes("d/A.BIN"), "A");
}

// A record file cut while it is read (a log truncated, a file saved over in place): what the
// command printed holds bytes the file no longer has and misses the rest, and it must not end as
// if it had read the file.  Its standard output is a pipe read only once the file is cut, so the
// command waits with its first lines printed and most of the file not read yet.
TEST(FaultInjection, AFileCutWhileReadFailsTheCommandThatReadsIt) {
  ScopedTempDir dir;
  WriteBytes("d.bin", std::string("\x08\x00\x08\x00", 4));  // one 8-bit integer
  WriteBytes("def.ini", "[R]\nINT 8\n");
  WriteBytes("tab.ini", "[R]\nCHAR 1\n");
  const std::string records(4 << 20, 'A');
  // Every byte differs, so that cmp and vkddiff print as much as the dump.
  WriteBytes("other.bin", std::string(records.size(), 'B'));
  std::string notNumbers;
  for (int line = 0; line < (2 << 20); ++line) notNumbers += "x\n";
  // The checks find something in every record and line: a tab, a text that is no number.
  struct {
    std::vector<std::string> args;
    const char* cutPath;
    std::string contents;
    int status;
    std::string message;  // the last but for the checks' summary
  } cases[] = {
      {{"velk2csv", "d.bin", "log.bin"},
       "log.bin",
       records,
       DUMP_RECORDS_UNREADABLE,
       ComposeMessage(MSG_RECORD_READ, {"log.bin", REASON_CUT_WHILE_READ})},
      {{"cmp", "log.bin", "other.bin"},
       "log.bin",
       records,
       COMPARE_TROUBLE,
       ComposeMessage(MSG_FILE_READ, {"log.bin", REASON_CUT_WHILE_READ})},
      {{"vkddiff", "def.ini", "R", "other.bin", "log.bin"},
       "log.bin",
       records,
       CHECK_TROUBLE,
       ComposeMessage(MSG_RECORD_READ, {"log.bin", REASON_CUT_WHILE_READ})},
      {{"vkdcheck", "tab.ini", ".", ".BIN"},
       "R.BIN",
       std::string(records.size(), '\t'),
       CHECK_TROUBLE,
       ComposeMessage(MSG_RECORD_READ, {"./R.BIN", REASON_CUT_WHILE_READ})},
      {{"csvcheck", "def.ini", ".", ".CSV"},
       "R.CSV",
       notNumbers,
       CHECK_TROUBLE,
       ComposeMessage(MSG_TEXT_READ, {"./R.CSV", REASON_CUT_WHILE_READ})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0]);
    WriteBytes(c.cutPath, c.contents);
    int output[2];
    ASSERT_EQ(pipe(output), 0);
    testing::ChildOptions options;
    options.setup = [&output] {
      dup2(output[1], STDOUT_FILENO);
      close(output[0]);
      close(output[1]);
    };
    pid_t pid = testing::StartVelk(c.args, options);
    close(output[1]);
    std::string text(1, '\0');
    ASSERT_EQ(read(output[0], &text[0], 1), 1);
    fs::resize_file(c.cutPath, 0);
    char rest[65536];
    for (ssize_t got; (got = read(output[0], rest, sizeof rest)) > 0;) text.append(rest, got);
    close(output[0]);
    EXPECT_EQ(testing::WaitForExit(pid), c.status);
    std::string message = Crlf(c.message);
    std::size_t at = text.rfind(message);
    EXPECT_NE(at, std::string::npos)
        << text.substr(text.size() - std::min<std::size_t>(300, text.size()));
    // Only the checks' summary may follow it.
    bool summarized = c.args[0] == "vkdcheck" || c.args[0] == "csvcheck";
    if (at != std::string::npos) {
      EXPECT_EQ(text.find('\n', at + message.size()),
                summarized ? text.size() - 1 : std::string::npos);
    }
    // The summary counts the file and what was checked of it before the cut: one finding a
    // record or line, each on a line of its own.
    if (summarized && at != std::string::npos) {
      std::string findings = std::to_string(std::count(text.begin(), text.begin() + at, '\n'));
      const char* summary =
          c.args[0] == "vkdcheck" ? MSG_RECORD_CHECK_SUMMARY : MSG_TEXT_CHECK_SUMMARY;
      EXPECT_EQ(text.substr(at + message.size()),
                Crlf(ComposeMessage(summary, {"1", findings, findings})));
    }
    fs::remove(c.cutPath);
  }
}

// A line is read whole, a layout's as well as a text's, and one of hundreds of megabytes may need
// more memory than is left.  A check that cannot be made ends with its trouble status: 1 would
// answer that the check found something.  The line is a hole of 0 bytes that takes no room on the
// disk, and the memory a limit on the child's address space.
TEST(FaultInjection, RunningOutOfMemoryEndsACheckWithItsTroubleStatus) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers' own reserved memory fits under no such limit";
#endif
  ScopedTempDir dir;
  constexpr std::uintmax_t LONG_LINE = 128 << 20;
  WriteBytes("def.ini", "[R]\nINT 8\n");
  WriteBytes("R.BIN", "A");
  WriteBytes("R.CSV", "");
  fs::resize_file("R.CSV", LONG_LINE);
  WriteBytes("long.ini", "");
  fs::resize_file("long.ini", LONG_LINE);
  const std::vector<std::string> cases[] = {
      {"csvcheck", "def.ini", ".", ".CSV"},   // the text's line
      {"vkdcheck", "long.ini", ".", ".BIN"},  // the layout's
      {"vkddiff", "long.ini", "R", "R.BIN", "R.BIN"},
  };
  testing::ChildOptions options;
  options.setup = [] {
    rlimit limit{64 << 20, 64 << 20};
    setrlimit(RLIMIT_AS, &limit);
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(args[0]);
    testing::RunResult run = RunVelkWith(args, options);
    EXPECT_EQ(run.status, CHECK_TROUBLE);
    EXPECT_EQ(run.output, Crlf(MSG_OUT_OF_MEMORY));
  }
}

// An interrupt that reaches the export after its del, before it has let its file go, removes
// nothing that another export made under the name meanwhile.
TEST(ExportCommand, InterruptAfterTheDelLeavesTheDescriptorFileOfAnotherExport) {
  ScopedTempDir dir;
  WriteBytes("def.ini", "[ITEM]\nINT 8\n");
  testing::MakeDirectory("out");
  pid_t pid = fork();
  if (pid == 0) {
    SetCommandRunnerForTesting([](std::string_view line) {
      if (line.substr(0, 11) == "del tmp.bin") {
        if (std::remove("tmp.bin") != 0) _exit(1);
        WriteBytes("tmp.bin", "theirs");
        raise(SIGINT);
      }
      return 0;
    });
    const char* args[] = {"vkd2csv", "def.ini", "bin", "out", ".txt", nullptr};
    CapturedStdout out;
    ExportCommand(5, args);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGINT);
  EXPECT_EQ(ReadBytes("tmp.bin"), "theirs");
}

}  // namespace
}  // namespace velk
