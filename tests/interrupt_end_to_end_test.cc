// Commands cut short by an interrupt, as a user at a console sends it.  One that has no file of its
// own to remove still ends as interrupted, never with the status of success: a script that runs
// "velk velk2csv ... > out.txt && next" must not go on with a cut text.  An export leaves every
// text file as it was, whatever the interpreter between it and its dump makes of the Ctrl-C.

#ifdef _WIN32
#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <string>
#include <thread>

#include "gtest/gtest.h"
#include "tests/export_end_to_end_support.h"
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

// Sends the console a Ctrl-C that this process outlives, waits for process to end and ends with
// its status.  What process prints into output meanwhile is drained, so that it is not kept
// waiting on a full pipe.
[[noreturn]] void SendCtrlCAndEndAsItEnds(HANDLE process, HANDLE output) {
  SetConsoleCtrlHandler(KeepRunning, TRUE);
  if (GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0) == 0) {
    TerminateProcess(process, NO_CONSOLE);
    ExitProcess(NO_CONSOLE);
  }
  DWORD moved = 0;
  char rest[4096];
  while (output != nullptr && WaitForSingleObject(process, 0) == WAIT_TIMEOUT &&
         PeekNamedPipe(output, nullptr, 0, nullptr, &moved, nullptr) && moved > 0) {
    ReadFile(output, rest, sizeof rest, &moved, nullptr);
  }
  if (WaitForSingleObject(process, END_WAIT_MS) != WAIT_OBJECT_0) {
    TerminateProcess(process, NOT_ENDED);
    ExitProcess(NOT_ENDED);
  }
  DWORD status = 0;
  GetExitCodeProcess(process, &status);
  ExitProcess(status);
}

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
  SendCtrlCAndEndAsItEnds(dump.hProcess, outputRead);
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

// Set for the copy of this test program that runs the export in a console of its own.
constexpr char EXPORT_CHILD_VARIABLE[] = "VELK_TEST_INTERRUPTED_EXPORT";

// Whether the export's text for ITEM has begun to come, into its temporary beside ITEM.CSV.
bool DumpHasBegun() {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("out", error)) {
    if (entry.path().filename() != "ITEM.CSV" && entry.file_size(error) > 0) return true;
  }
  return false;
}

// In the console of its own: starts the export, waits until its dump is writing, sends the
// console a Ctrl-C and ends with the export's status.
[[noreturn]] void InterruptExportAndEnd() {
  std::string line = "\"" + testing::VelkPathForCommandLine() + "\" vkd2csv def.ini bin out .CSV";
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION run{};
  if (!CreateProcessA(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &run)) {
    ExitProcess(NOT_STARTED);
  }
  for (int wait = 0; wait < 2000 && !DumpHasBegun(); ++wait) Sleep(10);
  if (!DumpHasBegun()) {
    TerminateProcess(run.hProcess, NOT_STARTED);
    ExitProcess(NOT_STARTED);
  }
  SendCtrlCAndEndAsItEnds(run.hProcess, nullptr);
}

// The Ctrl-C reaches the export while the interpreter runs its dump of a section; an interpreter
// that takes it may end with 0 as if the dump had succeeded, or not end at all.
TEST(InterruptedCommand, CtrlCDuringAnExportLeavesEveryTextFileAsItWas) {
  if (GetEnvironmentVariableA(EXPORT_CHILD_VARIABLE, nullptr, 0) != 0) InterruptExportAndEnd();
  ScopedTempDir dir;
  // 63 one-bit fields a record: a dump that takes a while, 16 bytes of text for each one read.
  WriteBytes("def.ini", "[ITEM]\nINT[63] 1\n");
  testing::MakeDirectory("bin");
  testing::MakeDirectory("out");
  WriteBytes("bin/ITEM.BIN", std::string(8 << 20, '\x5a'));
  WriteBytes("out/ITEM.CSV", "old");
  long status = testing::RunTestInNewConsole(
      "InterruptedCommand.CtrlCDuringAnExportLeavesEveryTextFileAsItWas", EXPORT_CHILD_VARIABLE);
  ASSERT_NE(status, -1);
  if (static_cast<DWORD>(status) == NO_CONSOLE) GTEST_SKIP() << "no console to send a Ctrl-C in";
  EXPECT_EQ(static_cast<DWORD>(status), static_cast<DWORD>(STATUS_CONTROL_C_EXIT));
  EXPECT_FALSE(testing::FileExists("tmp.bin"));
  EXPECT_EQ(testing::FilesUnder("out"), std::set<std::string>{"ITEM.CSV"});
  std::string text = testing::ReadBytes("out/ITEM.CSV");
  EXPECT_TRUE(text == "old") << "ITEM.CSV holds " << text.size() << " bytes";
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
