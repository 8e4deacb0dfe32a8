// The export run as a user runs it, where it fails or is cut short: a missing folder, someone
// else's tmp.bin, a child that cannot start, a text file's path taken by something else, a
// signal.  Every text file that was there stays as it was, and nothing of the export is left.

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <set>
#include <string>

#include "gtest/gtest.h"
#include "messages/messages.h"
#include "messages/reason.h"
#include "platform/child_process.h"
#include "platform/console_os.h"
#include "platform/path_bytes.h"
#include "platform/system_error.h"
#include "tests/export_end_to_end_support.h"
#include "tests/test_support.h"

#ifndef _WIN32
#include <sys/resource.h>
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
using testing::FilesUnder;
using testing::PathForTheChild;
using testing::ReadBytes;
using testing::RunVelk;
using testing::ScopedEnvironmentVariable;
using testing::ScopedTempDir;
using testing::TWO_SECTION_LAYOUT;
using testing::WriteBytes;

// A section that fails leaves its text file as it was: a mistyped record folder never turns
// good text into the dump's message, and the message shows why.
TEST(ExportEndToEnd, MissingRecordFolderKeepsEveryTextFile) {
  ScopedTempDir dir;
  ScopedEnvironmentVariable path("PATH", PathForTheChild());
  WriteBytes("def.ini", TWO_SECTION_LAYOUT);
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

// On a UTF-8 terminal a folder typed in UTF-8 is shown as typed, in the child's message too, which
// the export passes on: only the message's own text is converted from code page 932.
TEST(ExportEndToEnd, AFailedChildsMessageShowsAUtf8FolderAsTyped) {
#ifdef _WIN32
  GTEST_SKIP() << "names are in the active code page on Windows, as the messages are";
#else
  ScopedTempDir dir;
  ScopedEnvironmentVariable path("PATH", PathForTheChild());
  ScopedEnvironmentVariable form("VELK_OUTPUT", "utf-8");
  WriteBytes("def.ini", "[ITEM]\nINT 8\n");
  testing::MakeDirectory("out");
  const std::string folder = "\xe3\x83\x87\xe3\x83\xbc\xe3\x82\xbf";  // データ in UTF-8
  testing::RunResult run = RunVelk({"vkd2csv", "def.ini", folder.c_str(), "out", ".CSV"});
  EXPECT_EQ(run.status, 1);
  // The dump's message, its text converted and its path in the bytes typed.
  std::string message = Crlf(ComposeMessage(MSG_RECORD_OPEN, {"@"}));
  std::string childLine;
  ASSERT_EQ(ConvertCp932ToUtf8(message.data(), message.size(), childLine), message.size());
  childLine.replace(childLine.find('@'), 1, folder + "/ITEM.BIN");
  ASSERT_GE(run.output.size(), childLine.size());
  EXPECT_EQ(run.output.substr(run.output.size() - childLine.size()), childLine) << run.output;
#endif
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

// Another export running in the same folder owns tmp.bin, or the user does.
TEST(ExportEndToEnd, ExistingDescriptorFileIsNeitherUsedNorDeleted) {
  ScopedTempDir dir;
  ScopedEnvironmentVariable path("PATH", PathForTheChild());
  WriteBytes("def.ini", TWO_SECTION_LAYOUT);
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

#ifndef _WIN32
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
    EXPECT_EQ(FilesUnder("."),
              (std::set<std::string>{"def.ini", "bin", "bin/ITEM.BIN", "bin/MAP.BIN", "out",
                                     "out/ITEM.CSV", "out/MAP.CSV", "real.CSV"}));
  }
}

// The child reads a record path that leads to its standard input from there, and shares the
// export's: run with none (cron, a service), a record file linked to /dev/null would export as an
// empty text file with status 0.
TEST(ExportEndToEnd, RecordFileThatLeadsToTheStandardInputIsRefused) {
  ScopedTempDir dir;
  WriteBytes("def.ini", "[ITEM]\nINT 8\n[MAP]\nINT 8\n");
  testing::MakeDirectory("bin");
  testing::MakeDirectory("out");
  fs::create_symlink("/dev/null", "bin/ITEM.BIN");
  WriteBytes("bin/MAP.BIN", "B");
  WriteBytes("out/ITEM.CSV", "old");
  testing::ChildOptions options;
  options.environment = {"PATH=" + PathForTheChild()};
  options.setup = [] { freopen("/dev/null", "rb", stdin); };
  testing::RunResult run =
      testing::RunVelkWith({"vkd2csv", "def.ini", "bin", "out", ".CSV"}, options);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.output,
            Crlf(ComposeMessage(MSG_RECORD_NOT_A_FILE, {PathAsOpened("bin\\ITEM.BIN")})));
  EXPECT_EQ(ReadBytes("out/ITEM.CSV"), "old");
  EXPECT_EQ(ReadBytes("out/MAP.CSV"), "66\r\n");
  EXPECT_EQ(FilesUnder("."), (std::set<std::string>{"def.ini", "bin", "bin/ITEM.BIN", "bin/MAP.BIN",
                                                    "out", "out/ITEM.CSV", "out/MAP.CSV"}));
}

// Ctrl-C reaches the whole foreground group, a closed terminal sends SIGHUP, a service manager
// SIGTERM: the export's tmp.bin and the text's temporary go, the text file stays as it was.  On
// Windows a Ctrl-C at a console: interrupt_end_to_end_test.cc.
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

// A section name of megabytes is copied into every path and command line made of it, and runs
// the export out of memory once tmp.bin exists for the section before it; the memory is a limit
// on the child's address space.  Nothing of the export may stay behind.
TEST(ExportEndToEnd, RunningOutOfMemoryLeavesNoTemporaryBehind) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers' own reserved memory fits under no such limit";
#endif
  ScopedTempDir dir;
  WriteBytes("def.ini", "[ITEM]\nINT 8\n[" + std::string(12 << 20, 'a') + "]\nINT 8\n");
  testing::MakeDirectory("bin");
  testing::MakeDirectory("out");
  WriteBytes("bin/ITEM.BIN", "A");
  WriteBytes("out/ITEM.CSV", "old");
  testing::ChildOptions options;
  options.environment = {"PATH=" + PathForTheChild()};
  options.setup = [] {
    rlimit limit{64 << 20, 64 << 20};
    setrlimit(RLIMIT_AS, &limit);
  };
  testing::RunResult run =
      testing::RunVelkWith({"vkd2csv", "def.ini", "bin", "out", ".CSV"}, options);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.output, Crlf(MSG_OUT_OF_MEMORY));
  EXPECT_EQ(ReadBytes("out/ITEM.CSV"), "65\r\n");
  EXPECT_EQ(FilesUnder("."),
            (std::set<std::string>{"def.ini", "bin", "bin/ITEM.BIN", "out", "out/ITEM.CSV"}));
}
#endif

}  // namespace
}  // namespace velk
