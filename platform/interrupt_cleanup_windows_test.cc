#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "gtest/gtest.h"
#include "platform/interrupt_cleanup.h"
#include "tests/test_support.h"

namespace velk {
namespace {

using testing::FileExists;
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

}  // namespace
}  // namespace velk
