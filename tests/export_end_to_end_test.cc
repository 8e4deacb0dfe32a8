// The export run as a user runs it: velk vkd2csv, each section dumped by a second velk through the
// real command interpreter (cmd.exe on Windows, our own elsewhere).

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "gtest/gtest.h"
#include "messages/messages.h"
#include "messages/reason.h"
#include "platform/child_process.h"
#include "platform/path_bytes.h"
#include "platform/system_error.h"
#include "tests/test_support.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include "tests/velk_child.h"
#endif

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

// The child velk is found without help: cmd.exe gets a PATH that ends with the running
// program's directory, our own interpreter falls back on the running program.  PATH holds no
// velk, so none installed on the machine can stand in for the one under test (on Windows it
// keeps the system's folders, where cmd.exe is).
std::string PathForTheChild() {
#ifdef _WIN32
  const char* old = std::getenv("PATH");
  return old != nullptr ? old : "";
#else
  return "/nonexistent";
#endif
}

std::set<std::string> FilesUnder(const std::string& directory) {
  std::set<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(directory)) {
    // Lexically: a link is listed by its own name, not by where it leads.
    files.insert(entry.path().lexically_relative(directory).generic_string());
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

// A section that fails leaves its text file as it was: a mistyped record folder never turns
// good text into the dump's message, and the message shows why.
TEST(ExportEndToEnd, MissingRecordFolderKeepsEveryTextFile) {
  ScopedTempDir dir;
  ScopedEnvironmentVariable path("PATH", PathForTheChild());
  WriteBytes("def.ini", LAYOUT);
  testing::MakeDirectory("out");
  WriteBytes("out/ITEM.CSV", "1\tab\r\n");

  testing::RunResult run = RunVelk({"vkd2csv", "def.ini", "nodir", "out\\", ".CSV"});
  EXPECT_EQ(run.status, 1);
  std::string expected;
  for (const char* name : {"ITEM", "MAP"}) {
    std::string record = PathAsOpened(std::string("nodir\\") + name + ".BIN");
    expected +=
        ComposeMessage(MSG_EXPORT_SECTION_FAILED,
                       {record, PathAsOpened(std::string("out\\\\") + name + ".CSV"), "3"}) +
        ComposeMessage(MSG_RECORD_OPEN, {record});
  }
  EXPECT_EQ(run.output, Crlf(expected));
  EXPECT_EQ(ReadBytes("out/ITEM.CSV"), "1\tab\r\n");
  EXPECT_EQ(FilesUnder("."), (std::set<std::string>{"def.ini", "out", "out/ITEM.CSV"}));
}

// Under Wine, cmd.exe reports success for a redirection into a missing folder; the export
// creates the text's temporary itself, so it never gets that far.
TEST(ExportEndToEnd, MissingTextFolderIsReportedAndRunsNothing) {
  ScopedTempDir dir;
  ScopedEnvironmentVariable path("PATH", PathForTheChild());
  WriteBytes("def.ini", "[ITEM]\nINT 8\n");
  testing::MakeDirectory("bin");
  WriteBytes("bin/ITEM.BIN", "A");
  testing::RunResult run = RunVelk({"vkd2csv", "def.ini", "bin", "nodir", ".CSV"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.output, Crlf(ComposeMessage(MSG_TEXT_CREATE,
                                            {PathAsOpened("nodir\\ITEM.CSV"), REASON_NOT_FOUND})));
  EXPECT_EQ(FilesUnder("."), (std::set<std::string>{"bin", "bin/ITEM.BIN", "def.ini"}));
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

// Another export running in the same folder owns tmp.bin, or the user does.
TEST(ExportEndToEnd, ExistingDescriptorFileIsNeitherUsedNorDeleted) {
  ScopedTempDir dir;
  ScopedEnvironmentVariable path("PATH", PathForTheChild());
  WriteBytes("def.ini", LAYOUT);
  WriteBytes("tmp.bin", "mine");
  testing::MakeDirectory("bin");
  testing::MakeDirectory("out");
  WriteBytes("bin/ITEM.BIN", "\x01xy");
  testing::RunResult run = RunVelk({"vkd2csv", "def.ini", "bin", "out", ".CSV"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.output, Crlf(ComposeMessage(MSG_DESCRIPTOR_FILE_EXISTS, {"tmp.bin"})));
  EXPECT_EQ(ReadBytes("tmp.bin"), "mine");
  EXPECT_TRUE(FilesUnder("out").empty());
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

// A child the system cannot start is reported with the system's reason.
TEST(ExportEndToEnd, ChildThatCannotStartIsReportedWithTheReason) {
  ScopedTempDir dir;
  WriteBytes("def.ini", "[ITEM]\nINT 8\n");
  testing::MakeDirectory("bin");
  testing::MakeDirectory("out");
  WriteBytes("bin/ITEM.BIN", "A");
  WriteBytes("out/ITEM.CSV", "old");
#ifdef _WIN32
  // No interpreter anywhere: COMSPEC names none, PATH holds none.
  std::string interpreter = fs::absolute("no-such-folder\\cmd.exe").string();
  ScopedEnvironmentVariable comspec("COMSPEC", interpreter);
  ScopedEnvironmentVariable path("PATH", fs::absolute("no-such-folder").string());
  std::string program = interpreter;
  std::string reason = REASON_NOT_FOUND;
  // Nor can the del run at the end; the export removes tmp.bin itself.
  std::string afterwards = ComposeMessage(MSG_COMMAND_FAILED, {"del tmp.bin"});
#else
  // A velk along PATH that is no program at all.
  testing::MakeDirectory("tools");
  WriteBytes("tools/velk", "not a program\n");
  fs::permissions("tools/velk", fs::perms::owner_all);
  ScopedEnvironmentVariable path("PATH", fs::absolute("tools").string());
  std::string program = "velk";
  std::string reason = ReasonText(SystemErrorOf(ENOEXEC));
  std::string afterwards;  // del is built in
#endif
  testing::RunResult run = RunVelk({"vkd2csv", "def.ini", "bin", "out", ".CSV"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.output,
            Crlf(ComposeMessage(MSG_EXPORT_SECTION_FAILED,
                                {PathAsOpened("bin\\ITEM.BIN"), PathAsOpened("out\\ITEM.CSV"),
                                 std::to_string(COMMAND_NOT_RUN)}) +
                 ComposeMessage(MSG_PROGRAM_START, {program, reason}) + afterwards));
  EXPECT_EQ(ReadBytes("out/ITEM.CSV"), "old");
  EXPECT_FALSE(FileExists("tmp.bin"));
  EXPECT_EQ(FilesUnder("out"), std::set<std::string>{"ITEM.CSV"});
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

#ifdef _WIN32
TEST(ExportEndToEnd, InterruptedExportLeavesNothingBehind) {
  // Tried with a child started in a new process group: GenerateConsoleCtrlEvent fails under
  // Wine without a console (error 12), and a console cannot be closed there either.
  GTEST_SKIP() << "Ctrl-C, Ctrl-Break and a closed console cannot be sent to a child under Wine "
                  "without a console; the POSIX build runs this test with signals";
}
#else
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

// What stands at a text file's path: a link to a file has that file updated and stays a link;
// anything else that is no regular file is refused and left as it was, the other sections done.
TEST(ExportEndToEnd, TextTargetsThatAreNoRegularFile) {
  enum Kind { LINK, FIFO, FOLDER };
  struct {
    const char* name;
    Kind kind;
    const char* leadsTo;  // for a link
    bool exported;
  } cases[] = {
      {"a link to a file", LINK, "../real.CSV", true},
      {"a link to nothing", LINK, "../nothing.CSV", false},
      {"a link to a folder", LINK, "..", false},
      {"a named pipe", FIFO, "", false},
      {"a folder", FOLDER, "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedTempDir dir;
    ScopedEnvironmentVariable path("PATH", PathForTheChild());
    WriteBytes("def.ini", "[ITEM]\nINT 8\n[MAP]\nINT 8\n");
    testing::MakeDirectory("bin");
    testing::MakeDirectory("out");
    WriteBytes("bin/ITEM.BIN", "A");
    WriteBytes("bin/MAP.BIN", "B");
    WriteBytes("real.CSV", "old");
    if (c.kind == LINK) fs::create_symlink(c.leadsTo, "out/ITEM.CSV");
    if (c.kind == FIFO) {
      ASSERT_EQ(mkfifo("out/ITEM.CSV", 0600), 0);
    }
    if (c.kind == FOLDER) testing::MakeDirectory("out/ITEM.CSV");
    fs::file_type before = fs::symlink_status("out/ITEM.CSV").type();
    testing::RunResult run = RunVelk({"vkd2csv", "def.ini", "bin", "out", ".CSV"});
    EXPECT_EQ(fs::symlink_status("out/ITEM.CSV").type(), before);
    EXPECT_EQ(ReadBytes("out/MAP.CSV"), "66\r\n");
    if (c.exported) {
      EXPECT_EQ(run.status, 0) << run.output;
      EXPECT_EQ(ReadBytes("real.CSV"), "65\r\n");
      EXPECT_EQ(fs::read_symlink("out/ITEM.CSV"), c.leadsTo);
    } else {
      SystemError notAFile;
      notAFile.kind = SystemErrorKind::NOT_A_FILE;
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.output, Crlf(ComposeMessage(MSG_TEXT_REPLACE, {PathAsOpened("out\\ITEM.CSV"),
                                                                   ReasonText(notAFile)})));
      EXPECT_EQ(ReadBytes("real.CSV"), "old");
    }
    EXPECT_EQ(FilesUnder("."), (std::set<std::string>{"def.ini", "bin", "bin/ITEM.BIN",
                                                      "bin/MAP.BIN", "out", "out/ITEM.CSV",
                                                      "out/MAP.CSV", "real.CSV"}));
  }
}

// Ctrl-C reaches the whole foreground group, a closed terminal sends SIGHUP, a service manager
// SIGTERM: the export's tmp.bin and the text's temporary go, the text file stays as it was.
TEST(ExportEndToEnd, InterruptedExportLeavesNothingBehind) {
  ScopedTempDir dir;
  WriteBytes("def.ini", "[ITEM]\nINT 8\n");
  testing::MakeDirectory("bin");
  testing::MakeDirectory("out");
  testing::MakeDirectory("tools");
  WriteBytes("bin/ITEM.BIN", "A");
  WriteBytes("out/ITEM.CSV", "old");
  // A child that says it has started, then takes its time.
  WriteBytes("tools/velk", "#!/bin/sh\n: > started\nexec /bin/sleep 30\n");
  fs::permissions("tools/velk", fs::perms::owner_all);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    fs::remove("started");
    testing::ChildOptions options;
    options.environment = {"PATH=" + fs::absolute("tools").string()};
    options.setup = [] { setpgid(0, 0); };
    pid_t pid = testing::StartVelk({"vkd2csv", "def.ini", "bin", "out", ".CSV"}, options);
    ASSERT_GT(pid, 0);
    for (int wait = 0; wait < 1000 && !FileExists("started"); ++wait) usleep(10000);
    ASSERT_TRUE(FileExists("started"));
    EXPECT_TRUE(FileExists("tmp.bin"));
    EXPECT_EQ(FilesUnder("out").size(), 2u);  // the text file and its temporary
    kill(-pid, signal);
    EXPECT_EQ(testing::WaitForExit(pid), -1);  // ended by the signal, as if never handled
    EXPECT_FALSE(FileExists("tmp.bin"));
    EXPECT_EQ(FilesUnder("out"), std::set<std::string>{"ITEM.CSV"});
    EXPECT_EQ(ReadBytes("out/ITEM.CSV"), "old");
  }
}
#endif

}  // namespace
}  // namespace velk
