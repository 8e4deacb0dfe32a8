// The export run as a user runs it: velk vkd2csv, each section dumped by a second velk through the
// real command interpreter (cmd.exe on Windows, our own elsewhere).

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "gtest/gtest.h"
#include "messages/messages.h"
#include "platform/path_bytes.h"
#include "tests/test_support.h"

namespace velk {
namespace {

namespace fs = std::filesystem;
using testing::Crlf;
using testing::FileExists;
using testing::ReadBytes;
using testing::RunVelk;
using testing::ScopedEnvironmentVariable;
using testing::ScopedTempDir;
using testing::WriteBytes;

// Where the interpreter finds velk.  cmd.exe looks in the current directory and along PATH, so
// the build folder goes first on PATH.  Our own interpreter falls back on the running program,
// so PATH holds nothing: no velk installed on the machine can stand in for the one under test.
std::string PathForTheChild() {
#ifdef _WIN32
  const char* old = std::getenv("PATH");
  return fs::path(VELK_EXE).parent_path().make_preferred().string() +
         (old != nullptr ? ";" + std::string(old) : "");
#else
  return "/nonexistent";
#endif
}

std::set<std::string> FilesUnder(const std::string& directory) {
  std::set<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(directory)) {
    files.insert(fs::relative(entry.path(), directory).generic_string());
  }
  return files;
}

constexpr char LAYOUT[] =
    "# two sections, one of them without its record file\n"
    "[ITEM]\n"
    "INT 8\n"
    "CHAR 2\n"
    "[MAP]\n"
    "INT -4\n"
    "INT 4\n";

TEST(ExportEndToEnd, DumpsEverySectionThroughTheInterpreter) {
  ScopedTempDir dir;
  ScopedEnvironmentVariable path("PATH", PathForTheChild());
  WriteBytes("def.ini", LAYOUT);
  testing::MakeDirectory("bin");
  testing::MakeDirectory("out");
  WriteBytes("bin/ITEM.BIN", std::string("\x01"
                                         "ab"
                                         "\xff"
                                         "c\0",
                                         6));
  WriteBytes("bin/MAP.BIN", "\x2f\xf0");

  testing::RunResult run = RunVelk({"vkd2csv", "def.ini", "bin", "out", ".txt"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, "");
  EXPECT_EQ(ReadBytes("out/ITEM.txt"), "1\tab\r\n255\tc\r\n");
  EXPECT_EQ(ReadBytes("out/MAP.txt"), "-1\t2\r\n0\t15\r\n");
  EXPECT_FALSE(FileExists("tmp.bin"));
  EXPECT_EQ(FilesUnder("."), (std::set<std::string>{"bin", "bin/ITEM.BIN", "bin/MAP.BIN", "def.ini",
                                                    "out", "out/ITEM.txt", "out/MAP.txt"}));
}

TEST(ExportEndToEnd, ShiftJisSectionNamesWhoseTrailBytesLookLikeSyntax) {
  ScopedTempDir dir;
  ScopedEnvironmentVariable path("PATH", PathForTheChild());
  // In code page 932 表 is 95 5C, and 5C is '\'; ポ is 83 7C, and 7C is '|'.  The file names
  // hold the characters: no directory "\x95", no pipe.
  WriteBytes("def.ini", "[\x95\x5c]\nINT 8\n[\x83\x7c]\nINT -8\n");
  testing::MakeDirectory("bin");
  testing::MakeDirectory("bin/\x95");  // where a split 表 would lead
  testing::MakeDirectory("out");
  WriteBytes("bin/\x95\x5c.BIN", "AB");
  WriteBytes("bin/\x83\x7c.BIN", "\xff");
  testing::RunResult run = RunVelk({"vkd2csv", "def.ini", "bin", "out", ".CSV"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, "");
  EXPECT_EQ(ReadBytes("out/\x95\x5c.CSV"), "65\r\n66\r\n");
  EXPECT_EQ(ReadBytes("out/\x83\x7c.CSV"), "-1\r\n");
  EXPECT_FALSE(FileExists("tmp.bin"));
}

TEST(ExportEndToEnd, ChildFailureLandsInItsTextFileAndFailsTheExport) {
  ScopedTempDir dir;
  ScopedEnvironmentVariable path("PATH", PathForTheChild());
  WriteBytes("def.ini", LAYOUT);
  testing::MakeDirectory("bin");
  testing::MakeDirectory("out");
  WriteBytes("bin/MAP.BIN", "\x2f");

  testing::RunResult run = RunVelk({"vkd2csv", "def.ini", "bin\\", "out\\", ".CSV"});
  EXPECT_NE(run.status, 0);
  EXPECT_EQ(run.output,
            Crlf(ComposeMessage(MSG_COMMAND_FAILED,
                                {"velk velk2csv tmp.bin \"bin\\ITEM.BIN\" > out\\\\ITEM.CSV"})));
  EXPECT_EQ(ReadBytes("out/ITEM.CSV"), Crlf(ComposeMessage(MSG_RECORD_OPEN, {PathAsOpened("bin\\ITEM.BIN")})));
  EXPECT_EQ(ReadBytes("out/MAP.CSV"), "-1\t2\r\n");
  EXPECT_FALSE(FileExists("tmp.bin"));
}

TEST(ExportEndToEnd, HostileSectionNamesWriteNothingOutsideAndRunNothing) {
  ScopedTempDir dir;
  ScopedEnvironmentVariable path("PATH", PathForTheChild());
  testing::MakeDirectory("work/bin");
  testing::MakeDirectory("work/out");
  WriteBytes("work/victim", "keep");
  WriteBytes("work/def.ini",
             "[GOOD]\nINT 8\n"
             "\"[x & del victim & y]\"\nINT 8\n"
             "\"[x > victim]\"\nINT 8\n"
             "[..\\..\\escaped]\nINT 8\n"
             "[..\\escaped]\nINT 8\n"
             "[a|del victim]\nINT 8\n"
             "\"[x\ndel victim]\"\nINT 8\n");
  WriteBytes("work/bin/GOOD.BIN", "A");
  fs::current_path("work");
  testing::RunResult run = RunVelk({"vkd2csv", "def.ini", "bin", "out", ".txt"});
  fs::current_path("..");
  EXPECT_NE(run.status, 0);
  EXPECT_EQ(ReadBytes("work/victim"), "keep");
  EXPECT_EQ(ReadBytes("work/out/GOOD.txt"), "65\r\n");
  EXPECT_EQ(FilesUnder("."),
            (std::set<std::string>{"work", "work/bin", "work/bin/GOOD.BIN", "work/def.ini",
                                   "work/out", "work/out/GOOD.txt", "work/victim"}));
}

}  // namespace
}  // namespace velk
