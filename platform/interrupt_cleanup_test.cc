#include "platform/interrupt_cleanup.h"

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string>

#include "gtest/gtest.h"
#include "platform/files.h"
#include "tests/test_support.h"

namespace velk {
namespace {

using testing::FileExists;
using testing::MakeDirectory;
using testing::ReadBytes;
using testing::ScopedTempDir;
using testing::WriteBytes;

constexpr int SURVIVED = 99;

// Runs body in a child process, then sends the child signalNumber itself.  Returns the child's
// wait status.
int RunAndSignal(void (*body)(), int signalNumber) {
  pid_t pid = fork();
  if (pid == 0) {
    body();
    raise(signalNumber);
    _exit(SURVIVED);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

TEST(InterruptCleanup, RemovesRegisteredFilesAndEndsAsTheSignalWould) {
  for (int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signalNumber);
    ScopedTempDir dir;
    WriteBytes("work.tmp", "partial");
    WriteBytes("kept.tmp", "kept");
    WriteBytes("released.tmp", "finished");
    // Made relative to the directory of the registration, whatever the directory is later.
    int status = RunAndSignal(
        [] {
          RegisterInterruptCleanup("work.tmp");
          ReleaseInterruptCleanup(RegisterInterruptCleanup("released.tmp"));
          MakeDirectory("elsewhere");
          if (chdir("elsewhere") != 0) _exit(1);
        },
        signalNumber);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), signalNumber);
    EXPECT_FALSE(FileExists("work.tmp"));
    EXPECT_TRUE(FileExists("kept.tmp"));
    EXPECT_TRUE(FileExists("released.tmp"));
  }
}

TEST(InterruptCleanup, GuardReleasesAtTheEndOfItsScope) {
  ScopedTempDir dir;
  WriteBytes("a.tmp", "a");
  WriteBytes("b.tmp", "b");
  int status = RunAndSignal(
      [] {
        { InterruptCleanup gone("a.tmp"); }
        static InterruptCleanup live;
        live.Watch("a.tmp");
        live.Watch("b.tmp");  // in place of a.tmp
      },
      SIGTERM);
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_TRUE(FileExists("a.tmp"));
  EXPECT_FALSE(FileExists("b.tmp"));
}

// A file held and registered as such goes only while its name leads to it: another run may make
// its own under the name once ours is deleted or moved away, and that one stays.
TEST(InterruptCleanup, RemovesAHeldFileOnlyWhileItsNameLeadsToIt) {
  ScopedTempDir dir;
  for (const char* name : {"ours.bin", "deleted.bin", "moved.bin"}) WriteBytes(name, "ours");
  int status = RunAndSignal(
      [] {
        static HeldFile held[3];
        const char* names[] = {"ours.bin", "deleted.bin", "moved.bin"};
        for (int i = 0; i < 3; ++i) {
          SystemError error;
          if (!held[i].Hold(names[i], nullptr, &error)) _exit(1);
          held[i].RemoveOnInterrupt(names[i]);
        }
        if (unlink("deleted.bin") != 0 || rename("moved.bin", "away.bin") != 0) _exit(1);
        WriteBytes("deleted.bin", "theirs");
        WriteBytes("moved.bin", "theirs");
      },
      SIGINT);
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_FALSE(FileExists("ours.bin"));
  EXPECT_EQ(ReadBytes("deleted.bin"), "theirs");
  EXPECT_EQ(ReadBytes("moved.bin"), "theirs");
  EXPECT_EQ(ReadBytes("away.bin"), "ours");
}

}  // namespace
}  // namespace velk
