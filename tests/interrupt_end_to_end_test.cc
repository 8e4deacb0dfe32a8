// An interrupted command that has no file of its own to remove still ends as interrupted, never
// with the status of success: a script that runs "velk velk2csv ... > out.txt && next" must not
// go on with a cut text.  The dump here waits on a pipe that never ends.

#ifdef _WIN32
#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <string>
#include <thread>

#include "gtest/gtest.h"
#include "tests/test_support.h"
#ifndef _WIN32
#include "tests/velk_child.h"
#endif

namespace velk {
namespace {

using testing::ScopedTempDir;
using testing::WriteBytes;

// A descriptor of one INT 8 field, and records enough for several of the dump's reads, so that
// it prints before it waits for more.
const std::string DESCRIPTOR("\x08\x00\x08\x00", 4);
const std::string RECORDS(1 << 18, 'A');

#ifdef _WIN32
// Set for the copy of this test program that runs velk in a console of its own.
constexpr char CHILD_VARIABLE[] = "VELK_TEST_INTERRUPTED_DUMP";
constexpr DWORD NO_CONSOLE = 98;
constexpr DWORD NOT_STARTED = 97;
constexpr DWORD NOT_ENDED = 96;
constexpr DWORD END_WAIT_MS = 20000;

BOOL WINAPI KeepRunning(DWORD) { return TRUE; }

// In the console of its own: starts the dump on a pipe, waits for its first output, sends the
// console a Ctrl-C and ends with the dump's status.
[[noreturn]] void InterruptDumpAndEnd() {
  SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
  HANDLE inputRead, inputWrite, outputRead, outputWrite;
  if (!CreatePipe(&inputRead, &inputWrite, &inherited, 0) ||
      !CreatePipe(&outputRead, &outputWrite, &inherited, 0)) {
    ExitProcess(NOT_STARTED);
  }
  SetHandleInformation(inputWrite, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(outputRead, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = inputRead;
  startup.hStdOutput = outputWrite;
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  std::string line = "\"" + testing::VelkPathForCommandLine() + "\" velk2csv d.bin -";
  PROCESS_INFORMATION dump{};
  if (!CreateProcessA(nullptr, &line[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                      &dump)) {
    ExitProcess(NOT_STARTED);
  }
  CloseHandle(inputRead);
  CloseHandle(outputWrite);
  // Written alongside, whatever the pipes hold, and never closed: once it has printed what it
  // was given, the dump waits for more.  The write ends when the dump does.
  std::thread feeder([inputWrite] {
    DWORD written = 0;
    WriteFile(inputWrite, RECORDS.data(), static_cast<DWORD>(RECORDS.size()), &written, nullptr);
  });
  feeder.detach();
  DWORD moved = 0;
  char first = 0;
  if (!ReadFile(outputRead, &first, 1, &moved, nullptr)) {
    TerminateProcess(dump.hProcess, NOT_STARTED);
    ExitProcess(NOT_STARTED);
  }
  SetConsoleCtrlHandler(KeepRunning, TRUE);
  if (GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0) == 0) {
    TerminateProcess(dump.hProcess, NO_CONSOLE);
    ExitProcess(NO_CONSOLE);
  }
  // Drained meanwhile, so that a dump still printing is not kept waiting on a full pipe.
  char rest[4096];
  while (WaitForSingleObject(dump.hProcess, 0) == WAIT_TIMEOUT &&
         PeekNamedPipe(outputRead, nullptr, 0, nullptr, &moved, nullptr) && moved > 0) {
    ReadFile(outputRead, rest, sizeof rest, &moved, nullptr);
  }
  if (WaitForSingleObject(dump.hProcess, END_WAIT_MS) != WAIT_OBJECT_0) {
    TerminateProcess(dump.hProcess, NOT_ENDED);
    ExitProcess(NOT_ENDED);
  }
  DWORD status = 0;
  GetExitCodeProcess(dump.hProcess, &status);
  ExitProcess(status);
}

TEST(InterruptedCommand, CtrlCEndsTheDumpWithTheInterruptStatus) {
  if (GetEnvironmentVariableA(CHILD_VARIABLE, nullptr, 0) != 0) InterruptDumpAndEnd();
  ScopedTempDir dir;
  WriteBytes("d.bin", DESCRIPTOR);
  long status = testing::RunTestInNewConsole(
      "InterruptedCommand.CtrlCEndsTheDumpWithTheInterruptStatus", CHILD_VARIABLE);
  ASSERT_NE(status, -1);
  if (static_cast<DWORD>(status) == NO_CONSOLE) GTEST_SKIP() << "no console to send a Ctrl-C in";
  EXPECT_EQ(static_cast<DWORD>(status), static_cast<DWORD>(STATUS_CONTROL_C_EXIT));
}
#else
TEST(InterruptedCommand, SignalsEndTheDumpAsIfNeverHandled) {
  ScopedTempDir dir;
  WriteBytes("d.bin", DESCRIPTOR);
  for (int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signalNumber);
    int input[2];
    ASSERT_EQ(pipe(input), 0);
    testing::ChildOptions options;
    options.stdoutPath = "out.txt";
    options.setup = [&input] {
      dup2(input[0], STDIN_FILENO);
      close(input[0]);
      close(input[1]);
    };
    pid_t pid = testing::StartVelk({"velk2csv", "d.bin", "-"}, options);
    close(input[0]);
    ASSERT_EQ(write(input[1], RECORDS.data(), RECORDS.size()),
              static_cast<ssize_t>(RECORDS.size()));
    // Once its first line is out, the dump is past its start and waits for more input.
    for (int wait = 0; wait < 2000 && testing::ReadBytes("out.txt").empty(); ++wait) {
      usleep(10000);
    }
    ASSERT_FALSE(testing::ReadBytes("out.txt").empty());
    kill(pid, signalNumber);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    close(input[1]);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), signalNumber);
  }
}
#endif

}  // namespace
}  // namespace velk
