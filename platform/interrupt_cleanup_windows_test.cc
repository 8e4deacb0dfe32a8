#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdio>

#include "gtest/gtest.h"
#include "platform/files.h"
#include "platform/interrupt_cleanup.h"
#include "tests/test_support.h"

namespace velk {
namespace {

using testing::FileExists;
using testing::ReadBytes;
using testing::ScopedTempDir;
using testing::WriteBytes;

// Set for the copy of this test program that takes the Ctrl-C.
constexpr char CHILD_VARIABLE[] = "VELK_TEST_CTRL_C_CHILD";
constexpr DWORD SURVIVED = 99;
constexpr DWORD NO_CONSOLE = 100;

// The child gets a console of its own, so that the Ctrl-C it sends reaches no one else.
TEST(InterruptCleanup, CtrlCRemovesRegisteredFilesAndEndsWithTheInterruptStatus) {
  if (GetEnvironmentVariableA(CHILD_VARIABLE, nullptr, 0) != 0) {
    RegisterInterruptCleanup("work.tmp");
    if (GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0) == 0) ExitProcess(NO_CONSOLE);
    Sleep(10000);
    ExitProcess(SURVIVED);
  }
  ScopedTempDir dir;
  WriteBytes("work.tmp", "partial");
  long status = testing::RunTestInNewConsole(
      "InterruptCleanup.CtrlCRemovesRegisteredFilesAndEndsWithTheInterruptStatus", CHILD_VARIABLE);
  ASSERT_NE(status, -1);
  if (static_cast<DWORD>(status) == NO_CONSOLE) GTEST_SKIP() << "no console to send a Ctrl-C in";
  EXPECT_EQ(static_cast<DWORD>(status), static_cast<DWORD>(STATUS_CONTROL_C_EXIT));
  EXPECT_FALSE(FileExists("work.tmp"));
}

// A file held and registered as such goes only while its name leads to it.  Windows keeps the
// name of a held file that is deleted, so another run's file takes it only once ours is moved away.
TEST(InterruptCleanup, CtrlCRemovesAHeldFileOnlyWhileItsNameLeadsToIt) {
  if (GetEnvironmentVariableA(CHILD_VARIABLE, nullptr, 0) != 0) {
    static HeldFile ours;
    static HeldFile moved;
    SystemError error;
    if (!ours.Hold("ours.bin", nullptr, &error) || !moved.Hold("moved.bin", nullptr, &error)) {
      ExitProcess(1);
    }
    ours.RemoveOnInterrupt("ours.bin");
    moved.RemoveOnInterrupt("moved.bin");
    if (std::rename("moved.bin", "away.bin") != 0) ExitProcess(2);
    WriteBytes("moved.bin", "theirs");
    if (GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0) == 0) ExitProcess(NO_CONSOLE);
    Sleep(10000);
    ExitProcess(SURVIVED);
  }
  ScopedTempDir dir;
  WriteBytes("ours.bin", "ours");
  WriteBytes("moved.bin", "ours");
  long status = testing::RunTestInNewConsole(
      "InterruptCleanup.CtrlCRemovesAHeldFileOnlyWhileItsNameLeadsToIt", CHILD_VARIABLE);
  ASSERT_NE(status, -1);
  if (static_cast<DWORD>(status) == NO_CONSOLE) GTEST_SKIP() << "no console to send a Ctrl-C in";
  EXPECT_EQ(static_cast<DWORD>(status), static_cast<DWORD>(STATUS_CONTROL_C_EXIT));
  EXPECT_FALSE(FileExists("ours.bin"));
  EXPECT_EQ(ReadBytes("moved.bin"), "theirs");
  EXPECT_EQ(ReadBytes("away.bin"), "ours");
}

}  // namespace
}  // namespace velk
