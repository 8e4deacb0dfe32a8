// Faults a user's machine can throw at an import: a full disk, a read-only or missing folder,
// something other than a plain file where a record file belongs, a process interrupted or killed
// half-way.  Each must end in a non-zero status, never in a silent success, and must not cost a
// record file that existed before.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "messages/messages.h"
#include "messages/reason.h"
#include "tests/test_support.h"
#include "tests/velk_child.h"

namespace velk {
namespace {

namespace fs = std::filesystem;

using testing::Crlf;
using testing::ReadBytes;
using testing::RunVelkWith;
using testing::RunVelkWithStdout;
using testing::ScopedTempDir;
using testing::StartVelk;
using testing::Stdout;
using testing::WriteBytes;

// A data set of one section, A: an 8-bit integer and a 3-byte string, 4 bytes a record.  The
// record directory holds an earlier A.BIN, which no failed import may change.
class ImportFault : public ::testing::Test {
 protected:
  static constexpr char OLD_RECORDS[] = "an earlier record file, 40 bytes long..";

  void SetUp() override {
    WriteBytes("layout.ini", "[A]\nINT 8\nCHAR 3\n");
    testing::MakeDirectory("text");
    testing::MakeDirectory("records");
  }

  // The text of lines records, and the record file it packs into.
  static std::string Text(std::size_t lines) {
    std::string text;
    for (std::size_t i = 0; i < lines; ++i) text += "1\tabc\n";
    return text;
  }
  static std::string Records(std::size_t lines) {
    std::string records;
    for (std::size_t i = 0; i < lines; ++i)
      records +=
          "\x01"
          "abc";
    return records;
  }

  static std::vector<std::string> Import(const std::string& recordDir = "records") {
    return {"csv2vkd", "layout.ini", "text", recordDir, ".BIN"};
  }

  // The names in dir.
  static std::vector<std::string> Listing(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

  // The earlier record file is byte-identical and nothing else is in its directory.
  static void ExpectEarlierRecordsKept(const std::string& dir = "records") {
    EXPECT_EQ(ReadBytes(dir + "/A.BIN"), OLD_RECORDS);
    EXPECT_EQ(Listing(dir), std::vector<std::string>{"A.BIN"});
  }

  static std::string WriteFailure(const std::string& dir, const std::string& reason) {
    return Crlf(ComposeMessage(MSG_RECORD_WRITE, {dir + "/A.BIN", reason}));
  }

  ScopedTempDir dir;
};

// A text line is read whole, however long; one of hundreds of megabytes may need more memory than
// is left.  The import then says so and keeps the earlier records, where it ended as killed, with
// no word, by an exception no one caught, and left its temporary.  The line is a hole of 0 bytes
// that takes no room on the disk, and the memory a limit on the child's address space.
TEST_F(ImportFault, ALineTooLongForTheMemoryLeftIsReportedAndKeepsTheRecords) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers' own reserved memory fits under no such limit";
#endif
  WriteBytes("records/A.BIN", OLD_RECORDS);
  WriteBytes("text/A.CSV", "");
  fs::resize_file("text/A.CSV", 128 << 20);
  testing::ChildOptions options;
  options.setup = [] {
    rlimit limit{64 << 20, 64 << 20};
    setrlimit(RLIMIT_AS, &limit);
  };
  testing::RunResult run = testing::RunVelkWith(Import(), options);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.output, Crlf(MSG_OUT_OF_MEMORY));
  ExpectEarlierRecordsKept();
}

// A tmpfs mounted for the test's lifetime; mounted() is false where the test may not mount.
class ScopedTmpfs {
 public:
  ScopedTmpfs(const std::string& dir, const char* options) : path(fs::absolute(dir).string()) {
    testing::MakeDirectory(path);
    mounted = geteuid() == 0 && mount("tmpfs", path.c_str(), "tmpfs", 0, options) == 0;
  }
  ~ScopedTmpfs() {
    if (mounted) umount2(path.c_str(), MNT_DETACH);
  }
  bool Remount(unsigned long flags, const char* options) {
    return mount("tmpfs", path.c_str(), "tmpfs", MS_REMOUNT | flags, options) == 0;
  }
  bool mounted;

 private:
  std::string path;
};

TEST_F(ImportFault, DiskFullOnASmallFileSystemKeepsTheEarlierRecordFile) {
  ScopedTmpfs small("small", "size=64k");
  if (!small.mounted) GTEST_SKIP() << "cannot mount a tmpfs here; see the file-size limit test";
  WriteBytes("small/A.BIN", OLD_RECORDS);
  WriteBytes("text/A.CSV", Text(100000));  // 400 kB of records for 64 kB of room
  testing::RunResult run = RunVelkWith(Import("small"), {});
  EXPECT_NE(run.status, 0);
  EXPECT_EQ(run.output, WriteFailure("small", REASON_DISK_FULL));
  ExpectEarlierRecordsKept("small");
}

TEST_F(ImportFault, WritesBeyondTheFileSizeLimitKeepTheEarlierRecordFile) {
  WriteBytes("records/A.BIN", OLD_RECORDS);
  WriteBytes("text/A.CSV", Text(100000));
  // The same failure as a full disk, for any user: a write past the limit fails (EFBIG) once
  // the signal that would end the process is ignored.
  testing::ChildOptions limited;
  limited.setup = [] {
    std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = {64 * 1024, 64 * 1024};
    setrlimit(RLIMIT_FSIZE, &limit);
  };
  testing::RunResult run = RunVelkWith(Import(), limited);
  EXPECT_NE(run.status, 0);
  EXPECT_EQ(run.output, WriteFailure("records", ReasonText(SystemErrorOf(EFBIG))));
  ExpectEarlierRecordsKept();
}

TEST_F(ImportFault, ReadOnlyRecordDirectoryKeepsTheEarlierRecordFile) {
  // Root writes through permission bits, so as root the directory is a read-only mount.
  ScopedTmpfs readOnly("records", "size=64k");
  WriteBytes("records/A.BIN", OLD_RECORDS);
  if (readOnly.mounted) {
    ASSERT_TRUE(readOnly.Remount(MS_RDONLY, "size=64k"));
  } else {
    fs::permissions("records",
                    fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
  }
  int probe = open("records/probe", O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (probe >= 0) {
    close(probe);
    GTEST_SKIP() << "cannot make a read-only directory here";
  }
  WriteBytes("text/A.CSV", Text(3));
  testing::RunResult run = RunVelkWith(Import(), {});
  EXPECT_NE(run.status, 0);
  // A read-only disk denies the write as the folder's permissions do, and says so in the same
  // words, as Windows does for a write-protected disk.
  EXPECT_EQ(run.output, WriteFailure("records", REASON_PERMISSION));
  ExpectEarlierRecordsKept();
  if (!readOnly.mounted) fs::permissions("records", fs::perms::owner_all, fs::perm_options::add);
}

TEST_F(ImportFault, DirectoriesWhereFilesBelongAreReported) {
  struct {
    const char* name;
    std::vector<std::string> directories;  // made before the import
    bool textIsDirectory;
  } cases[] = {
      {"text path is a directory", {"text/A.CSV"}, true},
      {"record path is a directory", {"records/A.BIN"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all("text");
    fs::remove_all("records");
    testing::MakeDirectory("text");
    testing::MakeDirectory("records");
    for (const std::string& d : c.directories) testing::MakeDirectory(d);
    if (!c.textIsDirectory) {
      WriteBytes("text/A.CSV", Text(3));
    } else {
      WriteBytes("records/A.BIN", OLD_RECORDS);
    }
    testing::RunResult run = RunVelkWith(Import(), {});
    EXPECT_NE(run.status, 0);
    if (c.textIsDirectory) {
      EXPECT_EQ(run.output, Crlf(ComposeMessage(MSG_TEXT_OPEN, {"text/A.CSV", REASON_IS_FOLDER})));
      ExpectEarlierRecordsKept();
    } else {
      EXPECT_EQ(run.output, Crlf(ComposeMessage(MSG_RECORD_NOT_A_FILE, {"records/A.BIN"})));
      EXPECT_TRUE(fs::is_directory("records/A.BIN"));
      EXPECT_EQ(Listing("records"), std::vector<std::string>{"A.BIN"});
    }
  }
}

// What a record path may be besides a plain file.  A link to a regular file is followed: the file
// it leads to gets the new records, and the link stays.  Anything else is refused and left.
TEST_F(ImportFault, RecordPathsThatAreNoPlainFile) {
  WriteBytes("text/A.CSV", Text(3));
  testing::MakeDirectory("elsewhere");
  enum Kind { LINK, FOLDER, FIFO };
  struct {
    const char* name;
    Kind kind;
    const char* leadsTo;  // for a link, from records/
    std::string output;
  } cases[] = {
      {"link to a file", LINK, "../elsewhere/real.BIN", ""},
      {"link to a folder", LINK, "../elsewhere",
       ComposeMessage(MSG_RECORD_NOT_A_FILE, {"records/A.BIN"})},
      {"dangling link", LINK, "../elsewhere/missing.BIN",
       ComposeMessage(MSG_RECORD_NOT_A_FILE, {"records/A.BIN"})},
      {"link to the layout", LINK, "../layout.ini",
       ComposeMessage(MSG_SAME_FILE, {"records/A.BIN", "layout.ini"})},
      {"named pipe", FIFO, "", ComposeMessage(MSG_RECORD_NOT_A_FILE, {"records/A.BIN"})},
      {"folder", FOLDER, "", ComposeMessage(MSG_RECORD_NOT_A_FILE, {"records/A.BIN"})},
  };
  std::string layout = ReadBytes("layout.ini");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all("records");
    testing::MakeDirectory("records");
    WriteBytes("elsewhere/real.BIN", OLD_RECORDS);
    if (c.kind == LINK) fs::create_symlink(c.leadsTo, "records/A.BIN");
    if (c.kind == FIFO) {
      ASSERT_EQ(mkfifo("records/A.BIN", 0600), 0);
    }
    if (c.kind == FOLDER) testing::MakeDirectory("records/A.BIN");
    fs::file_status before = fs::symlink_status("records/A.BIN");

    testing::RunResult run = RunVelkWith(Import(), {});
    EXPECT_EQ(run.status, c.output.empty() ? 0 : 1);
    EXPECT_EQ(run.output, Crlf(c.output));
    EXPECT_EQ(fs::symlink_status("records/A.BIN").type(), before.type());
    if (c.kind == LINK) {
      EXPECT_EQ(fs::read_symlink("records/A.BIN"), c.leadsTo);
    }
    EXPECT_EQ(ReadBytes("elsewhere/real.BIN"), c.output.empty() ? Records(3) : OLD_RECORDS);
    EXPECT_EQ(ReadBytes("layout.ini"), layout);
    EXPECT_EQ(Listing("records"), std::vector<std::string>{"A.BIN"});
    EXPECT_EQ(Listing("elsewhere"), std::vector<std::string>{"real.BIN"});
  }

  // The layout itself as the record file: section [layout] written to ./layout.ini.
  WriteBytes("text/layout.CSV", Text(3));
  WriteBytes("layout.ini", "[layout]\nINT 8\n");
  testing::RunResult run = RunVelkWith({"csv2vkd", "layout.ini", "text", ".", ".ini"}, {});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.output, Crlf(ComposeMessage(MSG_SAME_FILE, {"./layout.ini", "layout.ini"})));
  EXPECT_EQ(ReadBytes("layout.ini"), "[layout]\nINT 8\n");
}

TEST_F(ImportFault, MissingRecordDirectoryIsReportedAndNotMade) {
  WriteBytes("text/A.CSV", Text(3));
  testing::RunResult run = RunVelkWith(Import("absent"), {});
  EXPECT_NE(run.status, 0);
  EXPECT_EQ(run.output, WriteFailure("absent", REASON_NOT_FOUND));
  EXPECT_FALSE(fs::exists("absent"));
}

TEST_F(ImportFault, StandardOutputClosed) {
  WriteBytes("text/A.CSV", Text(3));
  // The failure cannot be told, but must still show in the status.
  EXPECT_GT(RunVelkWithStdout(Stdout::CLOSED, Import("absent")), 0);
  // Nothing to tell: the import succeeds, and no file took standard output's place.
  EXPECT_EQ(RunVelkWithStdout(Stdout::CLOSED, Import()), 0);
  EXPECT_EQ(ReadBytes("records/A.BIN"), Records(3));
}

TEST_F(ImportFault, KilledMidWriteKeepsTheEarlierRecordFileAndDisturbsNoLaterImport) {
  constexpr std::size_t LINES = 2000000;  // 8 MB of records: long enough to be caught writing
  WriteBytes("records/A.BIN", OLD_RECORDS);
  WriteBytes("text/A.CSV", Text(LINES));
  pid_t pid = StartVelk(Import(), {});
  // Wait until the new version is being written beside the old one, then kill the import.
  bool caught = false;
  for (int i = 0; i < 20000 && !caught; ++i) {
    for (const auto& entry : fs::directory_iterator("records")) {
      std::error_code ignored;
      if (entry.path().filename() != "A.BIN" && fs::file_size(entry.path(), ignored) > 0) {
        caught = true;
      }
    }
    if (!caught) usleep(500);
  }
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(caught) << "the import ended before it was seen writing";
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(ReadBytes("records/A.BIN"), OLD_RECORDS);

  testing::RunResult run = RunVelkWith(Import(), {});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, "");
  EXPECT_TRUE(ReadBytes("records/A.BIN") == Records(LINES)) << "the next import's records differ";
  // The killed import's temporary went with it.
  EXPECT_EQ(Listing("records"), std::vector<std::string>{"A.BIN"});
}

// Waits until the import pid writes its temporary beside records/A.BIN.  Returns false when it
// ended first.
bool WaitForTemporary(pid_t pid) {
  for (int i = 0; i < 20000; ++i) {
    for (const auto& entry : fs::directory_iterator("records")) {
      std::error_code ignored;
      if (entry.path().filename() != "A.BIN" && fs::file_size(entry.path(), ignored) > 0) {
        return true;
      }
    }
    if (waitpid(pid, nullptr, WNOHANG) != 0) return false;
    usleep(500);
  }
  return false;
}

TEST_F(ImportFault, InterruptedImportLeavesNoTemporary) {
  constexpr std::size_t LINES = 2000000;
  WriteBytes("text/A.CSV", Text(LINES));
  for (int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signalNumber);
    WriteBytes("records/A.BIN", OLD_RECORDS);
    pid_t pid = StartVelk(Import(), {});
    ASSERT_TRUE(WaitForTemporary(pid)) << "the import ended before it was seen writing";
    kill(pid, signalNumber);
    int status = 0;
    waitpid(pid, &status, 0);
    // Ended by the signal, as a shell expects of it, and without debris.
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), signalNumber);
    ExpectEarlierRecordsKept();
  }

  // Started with SIGHUP ignored, as nohup starts a program, the import does not end by it.
  testing::ChildOptions nohup;
  nohup.setup = [] { std::signal(SIGHUP, SIG_IGN); };
  pid_t pid = StartVelk(Import(), nohup);
  ASSERT_TRUE(WaitForTemporary(pid));
  kill(pid, SIGHUP);
  EXPECT_EQ(testing::WaitForExit(pid), 0);
  EXPECT_TRUE(ReadBytes("records/A.BIN") == Records(LINES));
  EXPECT_EQ(Listing("records"), std::vector<std::string>{"A.BIN"});
}

// A process number that no process has any more.
pid_t EndedProcess() {
  pid_t pid = fork();
  if (pid == 0) _exit(0);
  waitpid(pid, nullptr, 0);
  return pid;
}

TEST_F(ImportFault, LeftTemporariesInTheFolderAreRemovedOnlyOnceTheirWriterHasGone) {
  WriteBytes("records/A.BIN", OLD_RECORDS);
  WriteBytes("text/A.CSV", Text(3));
  std::string gone = std::to_string(EndedProcess());
  std::string running = std::to_string(getpid());
  struct {
    std::string name;
    bool removed;
  } temporaries[] = {
      {"A.BIN.velk-" + gone + "-0-0.tmp", true},
      {"A.BIN.velk-" + gone + "-7-1.tmp", true},
      {"A.BIN.velk-" + running + "-0-0.tmp", false},  // its writer may still be at work
      {"A.BIN.velk-" + gone + "-1-0.tmp", false},     // locked: a writer on another machine
      {"B.BIN.velk-" + gone + "-0-0.tmp", true},      // another file's, as dead
      {"B.BIN.velk-" + running + "-3-0.tmp", false},  // its writer may still be at work
      {"A.BIN.velk-" + gone + "-0.tmp", false},       // not of our making
      {"A.BIN.velk-x-0-0.tmp", false},
  };
  for (const auto& t : temporaries) WriteBytes("records/" + t.name, "partial");
  int locked = open(("records/" + temporaries[3].name).c_str(), O_RDONLY);
  ASSERT_EQ(flock(locked, LOCK_EX), 0);

  testing::RunResult run = RunVelkWith(Import(), {});
  close(locked);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(ReadBytes("records/A.BIN"), Records(3));
  for (const auto& t : temporaries) {
    EXPECT_EQ(fs::exists("records/" + t.name), !t.removed) << t.name;
  }
}

}  // namespace
}  // namespace velk
