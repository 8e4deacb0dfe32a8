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

#include <cstring>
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

// What a user at the console sends from the keyboard: Ctrl-C, and Ctrl-Break, which reaches every
// process of the console, those started in a process group of their own too.
struct KeyboardEvent {
  DWORD code;
  const char* name;  // the value of the copy's variable that asks for it
};
constexpr KeyboardEvent KEYBOARD_EVENTS[] = {{CTRL_C_EVENT, "ctrl-c"},
                                             {CTRL_BREAK_EVENT, "ctrl-break"}};

// The event that the copy of this program whose variable is variable is to send.
DWORD EventAskedBy(const char* variable) {
  char value[32] = "";
  GetEnvironmentVariableA(variable, value, sizeof value);
  for (const KeyboardEvent& event : KEYBOARD_EVENTS) {
    if (std::strcmp(value, event.name) == 0) return event.code;
  }
  return CTRL_C_EVENT;
}

// Hands event to every process of this console as the system hands it over: a thread of its own
// in each, started at the routine that runs the handlers.  Wine refuses GenerateConsoleCtrlEvent
// for a Ctrl-Break, which its consoles never send; real Windows sends it this way.  Each process
// is handed it from a thread of ours, never waited for: Wine's CreateRemoteThread may wait for
// ever on a process that is ending.  False when the processes cannot be listed.
bool HandEventToEveryProcess(DWORD event) {
  // Through void*: the routine's type is not FARPROC's.
  auto routine = reinterpret_cast<LPTHREAD_START_ROUTINE>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "CtrlRoutine")));
  DWORD processes[64];
  DWORD count = GetConsoleProcessList(processes, 64);
  if (routine == nullptr || count == 0 || count > 64) return false;
  for (DWORD i = 0; i < count; ++i) {
    std::thread([routine, event, id = processes[i]] {
      HANDLE process = OpenProcess(PROCESS_ALL_ACCESS, FALSE, id);
      if (process == nullptr) return;
      HANDLE thread =
          CreateRemoteThread(process, nullptr, 0, routine,
                             reinterpret_cast<void*>(static_cast<ULONG_PTR>(event)), 0, nullptr);
      if (thread != nullptr) CloseHandle(thread);
      CloseHandle(process);
    }).detach();
  }
  return true;
}

// Sends the console event, which this process outlives, waits for process to end and ends with
// its status.  What process prints into output meanwhile is drained, so that it is not kept
// waiting on a full pipe.
[[noreturn]] void SendEventAndEndAsItEnds(DWORD event, HANDLE process, HANDLE output) {
  SetConsoleCtrlHandler(KeepRunning, TRUE);
  if (GenerateConsoleCtrlEvent(event, 0) == 0 && !HandEventToEveryProcess(event)) {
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
// console the event asked for and ends with the dump's status.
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
  SendEventAndEndAsItEnds(EventAskedBy(CHILD_VARIABLE), dump.hProcess, outputRead);
}

TEST(InterruptedCommand, KeyboardInterruptsEndTheDumpWithTheInterruptStatus) {
  if (GetEnvironmentVariableA(CHILD_VARIABLE, nullptr, 0) != 0) InterruptDumpAndEnd();
  ScopedTempDir dir;
  WriteBytes("d.bin", DESCRIPTOR);
  for (const KeyboardEvent& event : KEYBOARD_EVENTS) {
    SCOPED_TRACE(event.name);
    long status = testing::RunTestInNewConsole(
        "InterruptedCommand.KeyboardInterruptsEndTheDumpWithTheInterruptStatus", CHILD_VARIABLE,
        event.name);
    ASSERT_NE(status, -1);
    if (static_cast<DWORD>(status) == NO_CONSOLE) GTEST_SKIP() << "no console to interrupt in";
    EXPECT_EQ(static_cast<DWORD>(status), static_cast<DWORD>(STATUS_CONTROL_C_EXIT));
  }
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

// In the console of its own: runs velk with arguments, waits until begun() says it is at work,
// sends the console the event that variable asks for and ends with velk's status.
[[noreturn]] void InterruptAndEnd(const char* arguments, bool (*begun)(), const char* variable) {
  std::string line = "\"" + testing::VelkPathForCommandLine() + "\" " + arguments;
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION run{};
  if (!CreateProcessA(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &run)) {
    ExitProcess(NOT_STARTED);
  }
  for (int wait = 0; wait < 2000 && !begun(); ++wait) Sleep(10);
  if (!begun()) {
    TerminateProcess(run.hProcess, NOT_STARTED);
    ExitProcess(NOT_STARTED);
  }
  SendEventAndEndAsItEnds(EventAskedBy(variable), run.hProcess, nullptr);
}

// The event reaches the export while the interpreter runs its dump of a section; an interpreter
// that takes it may end with 0 as if the dump had succeeded, or not end at all.  A Ctrl-Break
// reaches the interpreter and its dump even in their process group of their own.
TEST(InterruptedCommand, KeyboardInterruptsDuringAnExportLeaveEveryTextFileAsItWas) {
  if (GetEnvironmentVariableA(EXPORT_CHILD_VARIABLE, nullptr, 0) != 0) {
    InterruptAndEnd("vkd2csv def.ini bin out .CSV", DumpHasBegun, EXPORT_CHILD_VARIABLE);
  }
  ScopedTempDir dir;
  // 63 one-bit fields a record: a dump that takes a while, 16 bytes of text for each one read.
  WriteBytes("def.ini", "[ITEM]\nINT[63] 1\n");
  testing::MakeDirectory("bin");
  testing::MakeDirectory("out");
  WriteBytes("bin/ITEM.BIN", std::string(8 << 20, '\x5a'));
  for (const KeyboardEvent& event : KEYBOARD_EVENTS) {
    SCOPED_TRACE(event.name);
    WriteBytes("out/ITEM.CSV", "old");
    long status = testing::RunTestInNewConsole(
        "InterruptedCommand.KeyboardInterruptsDuringAnExportLeaveEveryTextFileAsItWas",
        EXPORT_CHILD_VARIABLE, event.name);
    ASSERT_NE(status, -1);
    if (static_cast<DWORD>(status) == NO_CONSOLE) GTEST_SKIP() << "no console to interrupt in";
    EXPECT_EQ(static_cast<DWORD>(status), static_cast<DWORD>(STATUS_CONTROL_C_EXIT));
    EXPECT_FALSE(testing::FileExists("tmp.bin"));
    EXPECT_EQ(testing::FilesUnder("out"), std::set<std::string>{"ITEM.CSV"});
    std::string text = testing::ReadBytes("out/ITEM.CSV");
    EXPECT_TRUE(text == "old") << "ITEM.CSV holds " << text.size() << " bytes";
  }
}

// Set for the copy of this test program that runs the import in a console of its own.
constexpr char IMPORT_CHILD_VARIABLE[] = "VELK_TEST_INTERRUPTED_IMPORT";
constexpr int IMPORT_SECTIONS = 300;
const std::string OLD_RECORDS = "old";

std::string ImportSectionName(int s) { return "S" + std::to_string(s); }

// Whether the import has written anything yet: a temporary, or a record file replaced.
bool ImportHasBegun() {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("records", error)) {
    if (entry.path().extension() != ".BIN" || entry.file_size(error) != OLD_RECORDS.size()) {
      return true;
    }
  }
  return false;
}

// Many small sections, each of whose record files the import flushes to the disk before the
// next: an import that lasts long enough to be interrupted, whose every record file must then be
// either as it was or whole.
TEST(InterruptedCommand, KeyboardInterruptsDuringAnImportLeaveEveryRecordFileOldOrWhole) {
  if (GetEnvironmentVariableA(IMPORT_CHILD_VARIABLE, nullptr, 0) != 0) {
    InterruptAndEnd("csv2vkd def.ini text records .BIN", ImportHasBegun, IMPORT_CHILD_VARIABLE);
  }
  ScopedTempDir dir;
  testing::MakeDirectory("text");
  testing::MakeDirectory("records");
  std::string layout;
  std::string text;
  for (int line = 0; line < 4096; ++line) text += "7\n";
  const std::string newRecords(4096, '\x07');
  for (int s = 0; s < IMPORT_SECTIONS; ++s) {
    layout += "[" + ImportSectionName(s) + "]\nINT 8\n";
    WriteBytes("text/" + ImportSectionName(s) + ".CSV", text);
  }
  WriteBytes("def.ini", layout);
  for (const KeyboardEvent& event : KEYBOARD_EVENTS) {
    SCOPED_TRACE(event.name);
    std::set<std::string> names;
    for (int s = 0; s < IMPORT_SECTIONS; ++s) {
      WriteBytes("records/" + ImportSectionName(s) + ".BIN", OLD_RECORDS);
      names.insert(ImportSectionName(s) + ".BIN");
    }
    long status = testing::RunTestInNewConsole(
        "InterruptedCommand.KeyboardInterruptsDuringAnImportLeaveEveryRecordFileOldOrWhole",
        IMPORT_CHILD_VARIABLE, event.name);
    ASSERT_NE(status, -1);
    if (static_cast<DWORD>(status) == NO_CONSOLE) GTEST_SKIP() << "no console to interrupt in";
    EXPECT_EQ(static_cast<DWORD>(status), static_cast<DWORD>(STATUS_CONTROL_C_EXIT));
    EXPECT_EQ(testing::FilesUnder("records"), names);
    int untouched = 0;
    for (int s = 0; s < IMPORT_SECTIONS; ++s) {
      std::string records = testing::ReadBytes("records/" + ImportSectionName(s) + ".BIN");
      if (records == OLD_RECORDS) {
        ++untouched;
      } else {
        EXPECT_TRUE(records == newRecords)
            << ImportSectionName(s) << " holds " << records.size() << " bytes";
      }
    }
    EXPECT_GT(untouched, 0) << "the import ended before the interrupt";
  }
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
