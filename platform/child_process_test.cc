#include "platform/child_process.h"

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "gtest/gtest.h"
#include "tests/test_support.h"

namespace velk {
namespace {

namespace fs = std::filesystem;
using testing::FileExists;
using testing::ReadBytes;
using testing::ScopedEnvironmentVariable;
using testing::ScopedTempDir;
using testing::VelkPathForCommandLine;
using testing::WriteBytes;

#ifdef _WIN32
constexpr char PATH_LIST_SEPARATOR = ';';
#else
constexpr char PATH_LIST_SEPARATOR = ':';
#endif

// A descriptor of one 8-bit integer field and a record file holding one record, 65.
void WriteOneRecordDataSet() {
  WriteBytes("d.bin", std::string("\x08\x00\x08\x00", 4));
  WriteBytes("r.bin", "A");
}

// A copy of the built velk under its own file name in directory.
void CopyVelkInto(const std::string& directory) {
  fs::path exe(VELK_EXE);
  fs::copy_file(exe, fs::path(directory) / exe.filename());
}

TEST(RunCommandLine, RedirectsStandardOutputAndReturnsTheStatus) {
  ScopedTempDir dir;
  WriteOneRecordDataSet();
  std::string velk = VelkPathForCommandLine();
  EXPECT_EQ(RunCommandLine(velk + " velk2csv d.bin r.bin > out.txt\n"), 0);
  EXPECT_EQ(ReadBytes("out.txt"), "65\r\n");

  // The dump's status for a record file it cannot open; its message lands in the target.
  EXPECT_EQ(RunCommandLine(velk + " velk2csv d.bin \"no such.bin\" > out.txt\n"), 3);
  EXPECT_NE(ReadBytes("out.txt").find("no such.bin"), std::string::npos);

  // An unknown command word prints nothing but fails; the target is truncated all the same.
  EXPECT_EQ(RunCommandLine(velk + " nothing > out.txt\n"), 1);
  EXPECT_EQ(ReadBytes("out.txt"), "");
}

TEST(RunCommandLine, QuotedWordsAndTargetsKeepTheirBlanks) {
  ScopedTempDir dir;
  WriteOneRecordDataSet();
  testing::MakeDirectory("out dir");
  WriteBytes("r 2.bin", "B");
  std::string velk = VelkPathForCommandLine();
  EXPECT_EQ(RunCommandLine(velk + " velk2csv d.bin \"r 2.bin\" > \"out dir\\r 2.txt\"\n"), 0);
  EXPECT_EQ(ReadBytes("out dir/r 2.txt"), "66\r\n");
}

TEST(RunCommandLine, DelRemovesTheFileNamedBeforeTheLineEnd) {
  ScopedTempDir dir;
  WriteBytes("tmp.bin", "x");
  RunCommandLine("del tmp.bin\n");
  EXPECT_FALSE(FileExists("tmp.bin"));
  testing::MakeDirectory("sub");
  WriteBytes("sub/a.bin", "x");
  RunCommandLine("DEL sub\\a.bin\n");
  EXPECT_FALSE(FileExists("sub/a.bin"));
}

TEST(RunCommandLine, UnopenableTargetStopsTheCommand) {
  ScopedTempDir dir;
  WriteBytes("victim", "x");
  int status = RunCommandLine("del victim > missing\\out.txt\n");
  EXPECT_TRUE(FileExists("victim"));
#ifndef _WIN32
  // Wine's cmd.exe returns 0 here, although it reports the missing path; Windows returns 1.
  EXPECT_NE(status, 0);
#else
  static_cast<void>(status);
#endif
}

TEST(RunCommandLine, FindsTheProgramAlongPath) {
  ScopedTempDir dir;
  WriteOneRecordDataSet();
  testing::MakeDirectory("tools");
  CopyVelkInto("tools");
  const char* old = std::getenv("PATH");
  std::string tools = fs::absolute("tools").make_preferred().string();
  ScopedEnvironmentVariable path(
      "PATH", tools + (old != nullptr ? PATH_LIST_SEPARATOR + std::string(old) : ""));
  EXPECT_EQ(RunCommandLine("velk velk2csv d.bin r.bin > out.txt\n"), 0);
  EXPECT_EQ(ReadBytes("out.txt"), "65\r\n");
}

#ifndef _WIN32
// A data folder received from someone else may hold a program named velk; it never runs, nor one
// reached through a relative PATH entry.  (Under Wine, cmd.exe runs it: see the README and the
// export's end-to-end test.)
TEST(RunCommandLine, NeverRunsAProgramInTheCurrentDirectory) {
  ScopedTempDir dir;
  WriteOneRecordDataSet();
  WriteBytes("velk", "#!/bin/sh\necho decoy > decoy-ran\n");
  fs::permissions("velk", fs::perms::owner_all);
  testing::MakeDirectory("tools");
  CopyVelkInto("tools");
  ScopedEnvironmentVariable path("PATH", ".::" + fs::absolute("tools").string());
  EXPECT_EQ(RunCommandLine("velk velk2csv d.bin r.bin > out.txt\n"), 0);
  EXPECT_EQ(ReadBytes("out.txt"), "65\r\n");
  EXPECT_FALSE(FileExists("decoy-ran"));
}

// Our own interpreter, not the Windows one: what it refuses, and its statuses.

TEST(RunCommandLine, RefusedLinesRunNothingAndCreateNothing) {
  ScopedTempDir dir;
  WriteOneRecordDataSet();
  std::string velk = VelkPathForCommandLine();
  const std::string lines[] = {
      velk + " velk2csv d.bin r.bin > out.txt & del d.bin\n",
      velk + " velk2csv d.bin r.bin > out.txt | del d.bin\n",
      velk + " velk2csv d.bin r.bin > out.txt\ndel d.bin\n",
      velk + " velk2csv d.bin r.bin >> out.txt\n",
      velk + " velk2csv d.bin r.bin > out.txt > d.bin\n",
      "del d.bin <r.bin\n",
  };
  for (const std::string& line : lines) {
    SCOPED_TRACE(line);
    EXPECT_EQ(RunCommandLine(line), COMMAND_NOT_RUN);
    EXPECT_FALSE(FileExists("out.txt"));
    EXPECT_EQ(ReadBytes("d.bin"), std::string("\x08\x00\x08\x00", 4));
  }
}

TEST(RunCommandLine, NoShellSyntaxIsInterpreted) {
  ScopedTempDir dir;
  WriteOneRecordDataSet();
  std::string velk = VelkPathForCommandLine();
  // To a shell these would run a second command or expand a variable, quoted or not; here they
  // are plain bytes of a file name the dump cannot open.
  for (const char* name : {"$(del r.bin)", "`del r.bin`", "r.bin;del r.bin", "$HOME", "~"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(RunCommandLine(velk + " velk2csv d.bin \"" + name + "\" > out.txt\n"), 3);
    EXPECT_TRUE(FileExists("r.bin"));
  }
}

TEST(RunCommandLine, ProgramsGetTheDefaultSigpipeBack) {
  ScopedTempDir dir;
  if (!FileExists("/proc/self/status")) GTEST_SKIP() << "no /proc";
  auto previous = std::signal(SIGPIPE, SIG_IGN);
  int status = RunCommandLine("grep SigIgn /proc/self/status > status.txt\n");
  std::signal(SIGPIPE, previous);
  ASSERT_EQ(status, 0);
  std::string line = ReadBytes("status.txt");  // "SigIgn:\t" and the mask in hexadecimal
  std::size_t tab = line.find('\t');
  ASSERT_NE(tab, std::string::npos);
  unsigned long long ignored = std::stoull(line.substr(tab + 1), nullptr, 16);
  EXPECT_EQ(ignored & (1ull << (SIGPIPE - 1)), 0u);
}

TEST(RunCommandLine, StatusesOfOurInterpreter) {
  ScopedTempDir dir;
  ScopedEnvironmentVariable path("PATH", "/nonexistent");
  EXPECT_EQ(RunCommandLine("no-such-program x > out.txt\n"), COMMAND_NOT_RUN);
  EXPECT_TRUE(FileExists("out.txt"));  // created before the program was looked for
  EXPECT_EQ(RunCommandLine("\"\"\n"), COMMAND_NOT_RUN);
  EXPECT_EQ(RunCommandLine("\n"), 0);
  EXPECT_EQ(RunCommandLine("del missing.bin\n"), 0);  // what del is for holds
  EXPECT_NE(RunCommandLine("del\n"), 0);
  testing::MakeDirectory("sub");
  EXPECT_NE(RunCommandLine("del sub\n"), 0);
  EXPECT_TRUE(FileExists("sub"));
}

// The interpreter says nothing itself: what kept a line from running comes back to its caller,
// with the system's reason.
TEST(RunCommandLine, FaultsComeBackWithTheirReason) {
  ScopedTempDir dir;
  ScopedEnvironmentVariable path("PATH", "/nonexistent");
  WriteBytes("not-a-program", "x");
  fs::permissions("not-a-program", fs::perms::owner_all);  // executable, yet no program
  testing::MakeDirectory("sub");
  struct {
    const char* line;
    CommandFault::Step step;
    const char* subject;
    SystemErrorKind kind;
  } cases[] = {
      {"velk x > missing\\out.txt\n", CommandFault::Step::TARGET, "missing\\out.txt",
       SystemErrorKind::NOT_FOUND},
      {"velk x > sub\n", CommandFault::Step::TARGET, "sub", SystemErrorKind::IS_FOLDER},
      {"no-such-program x\n", CommandFault::Step::PROGRAM, "no-such-program",
       SystemErrorKind::NOT_FOUND},
      {"del sub\n", CommandFault::Step::TARGET, "sub", SystemErrorKind::IS_FOLDER},
      {"a & b\n", CommandFault::Step::LINE, "", SystemErrorKind::OTHER},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    CommandFault fault;
    EXPECT_NE(RunCommandLine(c.line, &fault), 0);
    EXPECT_EQ(fault.step, c.step);
    EXPECT_EQ(fault.subject, c.subject);
    EXPECT_EQ(fault.error.kind, c.kind);
  }
  // Found, but the system cannot start it: its own reason, whatever it is.
  CommandFault fault;
  EXPECT_EQ(RunCommandLine("./not-a-program\n", &fault), COMMAND_NOT_RUN);
  EXPECT_EQ(fault.step, CommandFault::Step::PROGRAM);
  EXPECT_NE(fault.error.code, 0);
  CommandFault none;
  EXPECT_EQ(RunCommandLine("\n", &none), 0);
  EXPECT_EQ(none.step, CommandFault::Step::NONE);
}
#endif

}  // namespace
}  // namespace velk
