// The export run as a user runs it: velk vkd2csv, each section dumped by a second velk through the
// real command interpreter (cmd.exe on Windows, our own elsewhere), with names that mean
// something to the interpreter or the system.

#include <filesystem>
#include <set>
#include <string>

#include "gtest/gtest.h"
#include "messages/messages.h"
#include "platform/console_os.h"
#include "platform/path_bytes.h"
#include "tests/export_end_to_end_support.h"
#include "tests/test_support.h"

namespace velk {
namespace {

namespace fs = std::filesystem;
using testing::Crlf;
using testing::FileExists;
using testing::FilesUnder;
using testing::PathForTheChild;
using testing::ReadBytes;
using testing::RunVelk;
using testing::ScopedEnvironmentVariable;
using testing::ScopedTempDir;
using testing::TWO_SECTION_LAYOUT;
using testing::WriteBytes;

TEST(ExportEndToEnd, DumpsEverySectionThroughTheInterpreter) {
  ScopedTempDir dir;
  ScopedEnvironmentVariable path("PATH", PathForTheChild());
  WriteBytes("def.ini", TWO_SECTION_LAYOUT);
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

// VELK_OUTPUT is for the person reading the export's messages: the children, whose output is the
// text files, still write the records' own bytes, and a failed child's message is converted once.
TEST(ExportEndToEnd, TextFilesKeepTheRecordsBytesWhenTheOutputIsForcedToUtf8) {
  ScopedTempDir dir;
  ScopedEnvironmentVariable path("PATH", PathForTheChild());
  ScopedEnvironmentVariable form("VELK_OUTPUT", "utf-8");
  WriteBytes("def.ini", "[ITEM]\nCHAR 4\n[MAP]\nINT 8\n");
  testing::MakeDirectory("bin");
  testing::MakeDirectory("out");
  WriteBytes("bin/ITEM.BIN", "\x95\x5c\x83\x7c");  // 表ポ in code page 932
  testing::RunResult run = RunVelk({"vkd2csv", "def.ini", "bin", "out", ".CSV"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(ReadBytes("out/ITEM.CSV"), "\x95\x5c\x83\x7c\r\n");
  std::string record = PathAsOpened("bin\\MAP.BIN");
  std::string message =
      Crlf(ComposeMessage(MSG_EXPORT_SECTION_FAILED, {record, PathAsOpened("out\\MAP.CSV"), "3"}) +
           ComposeMessage(MSG_RECORD_OPEN, {record}));
  std::string shown;
  ASSERT_EQ(ConvertCp932ToUtf8(message.data(), message.size(), shown), message.size());
  EXPECT_EQ(run.output, shown);
  EXPECT_FALSE(FileExists("out/MAP.CSV"));
}

// Blanks, ';', '=' and ',' separate words for cmd.exe; inside the line's quotes they are names.
TEST(ExportEndToEnd, BlanksAndSeparatorsInFoldersAndSectionNames) {
  ScopedTempDir dir;
  ScopedEnvironmentVariable path("PATH", PathForTheChild());
  // The layout's quotes let blanks into a header cell.
  WriteBytes("def.ini", "\"[a;b=c d]\"\nINT 8\n\"[\x95\x5c \x83\x7c;x]\"\nINT 8\n");
  testing::MakeDirectory("my data;1");
  testing::MakeDirectory("out put=2,3");
  WriteBytes("out", "a file named like the first word of the folder");
  WriteBytes("my data;1/a;b=c d.BIN", "A");
  WriteBytes("my data;1/\x95\x5c \x83\x7c;x.BIN", "B");
  testing::RunResult run = RunVelk({"vkd2csv", "def.ini", "my data;1", "out put=2,3", ".C V"});
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(run.output, "");
  EXPECT_EQ(ReadBytes("out put=2,3/a;b=c d.C V"), "65\r\n");
  EXPECT_EQ(ReadBytes("out put=2,3/\x95\x5c \x83\x7c;x.C V"), "66\r\n");
  EXPECT_EQ(ReadBytes("out"), "a file named like the first word of the folder");
  EXPECT_EQ(FilesUnder("out put=2,3").size(), 2u);
  EXPECT_FALSE(FileExists("tmp.bin"));
}

// A device name would read the device, or wait on a serial port, under every Windows folder.
TEST(ExportEndToEnd, DeviceNamedSectionsAreRefused) {
  ScopedTempDir dir;
  ScopedEnvironmentVariable path("PATH", PathForTheChild());
  WriteBytes("def.ini", "[CON]\nINT 8\n[nul.x]\nINT 8\n[Com1]\nINT 8\n[OK]\nINT 8\n");
  testing::MakeDirectory("bin");
  testing::MakeDirectory("out");
  WriteBytes("bin/OK.BIN", "A");
  testing::RunResult run = RunVelk({"vkd2csv", "def.ini", "bin", "out", ".CSV"});
  EXPECT_EQ(run.status, 1);
  std::string expected;
  const char* headers[] = {"[CON]", "[nul.x]", "[Com1]"};
  for (int i = 0; i < 3; ++i) {
    expected += ComposeMessage(MSG_SECTION_NAME_REFUSED,
                               {"def.ini", std::to_string(2 * i + 1), headers[i]});
  }
  EXPECT_EQ(run.output, Crlf(expected));
  EXPECT_EQ(FilesUnder("out"), std::set<std::string>{"OK.CSV"});
  EXPECT_EQ(ReadBytes("out/OK.CSV"), "65\r\n");

  // The import shares the check.
  testing::MakeDirectory("back");
  testing::RunResult imported = RunVelk({"csv2vkd", "def.ini", "out", "back", ".BIN"});
  EXPECT_EQ(imported.status, 1);
  EXPECT_EQ(imported.output, Crlf(expected));
  EXPECT_EQ(FilesUnder("back"), std::set<std::string>{"OK.BIN"});

  // Nor does the dump read a device given by hand: only files on a disk are inputs.
  WriteBytes("d.bin", std::string("\x08\x00\x08\x00", 4));
  for (const char* device : {"NUL.BIN", "bin\\nul.x", "CON", "COM1.BIN", "aux"}) {
    SCOPED_TRACE(device);
    testing::RunResult dumped = RunVelk({"velk2csv", "d.bin", device});
    EXPECT_EQ(dumped.status, 3);
    EXPECT_EQ(dumped.output, Crlf(ComposeMessage(MSG_RECORD_OPEN, {PathAsOpened(device)})));
  }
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

// A data folder received from someone else may carry a program named velk: it never runs.
TEST(ExportEndToEnd, VelkInTheCurrentFolderNeverRuns) {
  ScopedTempDir dir;
  ScopedEnvironmentVariable path("PATH", PathForTheChild());
  ScopedEnvironmentVariable marks("VELK_DECOY_MARKS", dir.path());
  WriteBytes("def.ini", "[ITEM]\nINT 8\n");
  testing::MakeDirectory("bin");
  testing::MakeDirectory("out");
  WriteBytes("bin/ITEM.BIN", "A");
  fs::copy_file(VELK_DECOY_EXE, fs::path("velk") += fs::path(VELK_DECOY_EXE).extension());
  testing::RunResult run = RunVelk({"vkd2csv", "def.ini", "bin", "out", ".CSV"});
  if (FileExists("ran") && testing::RunningUnderWine()) {
    GTEST_SKIP() << "Wine's cmd.exe runs velk.exe from the current folder although the export "
                    "sets NoDefaultCurrentDirectoryInExePath: this fault cannot be kept out "
                    "under Wine (see the README)";
  }
  EXPECT_FALSE(FileExists("ran")) << ReadBytes("ran");
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(ReadBytes("out/ITEM.CSV"), "65\r\n");
}

#ifndef _WIN32
// A text file kept from others' eyes stays so when the export puts its new version in place.
TEST(ExportEndToEnd, NewTextKeepsTheOldPermissions) {
  ScopedTempDir dir;
  ScopedEnvironmentVariable path("PATH", PathForTheChild());
  WriteBytes("def.ini", "[ITEM]\nINT 8\n");
  testing::MakeDirectory("bin");
  testing::MakeDirectory("out");
  WriteBytes("bin/ITEM.BIN", "A");
  WriteBytes("out/ITEM.CSV", "old");
  const auto mine = fs::perms::owner_read | fs::perms::owner_write;
  fs::permissions("out/ITEM.CSV", mine);
  testing::RunResult run = RunVelk({"vkd2csv", "def.ini", "bin", "out", ".CSV"});
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(ReadBytes("out/ITEM.CSV"), "65\r\n");
  EXPECT_EQ(fs::status("out/ITEM.CSV").permissions(), mine);
}
#endif

}  // namespace
}  // namespace velk
