#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <string>
#include <vector>

#include "platform/child_process.h"
#include "platform/child_process_os.h"
#include "platform/command_words.h"

namespace velk {
namespace {

constexpr char INTERPRETER_NAME[] = "cmd.exe";

std::string EnvironmentValue(const char* name) {
  DWORD size = GetEnvironmentVariableA(name, nullptr, 0);
  if (size == 0) return "";
  std::string value(size, '\0');
  DWORD got = GetEnvironmentVariableA(name, value.data(), size);
  if (got == 0 || got >= size) return "";
  value.resize(got);
  return value;
}

// cmd.exe along PATH only: a search that also looked in the current directory (SearchPath's
// default) would run a cmd.exe that a data set placed there.
std::string FindInterpreterAlongPath() {
  std::string path = EnvironmentValue("PATH");
  if (path.empty()) return "";
  DWORD size = SearchPathA(path.c_str(), INTERPRETER_NAME, nullptr, 0, nullptr, nullptr);
  if (size == 0) return "";
  std::string found(size, '\0');
  DWORD got = SearchPathA(path.c_str(), INTERPRETER_NAME, nullptr, size, found.data(), nullptr);
  if (got == 0 || got >= size) return "";
  found.resize(got);
  return found;
}

int WaitForChild(HANDLE process) {
  DWORD exitCode = COMMAND_NOT_RUN;
  if (WaitForSingleObject(process, INFINITE) != WAIT_OBJECT_0 ||
      !GetExitCodeProcess(process, &exitCode)) {
    return COMMAND_NOT_RUN;
  }
  return static_cast<int>(exitCode);
}

// Runs interpreter /c text.  The standard handles are inherited as they stand, so the line's own
// redirection is the only change.  Returns false when the interpreter cannot be started.
bool StartAndWait(const std::string& interpreter, std::string_view text, int* status) {
  std::string commandLine = "\"" + interpreter + "\" /c ";
  commandLine.append(text);
  std::vector<char> buffer(commandLine.begin(), commandLine.end());
  buffer.push_back('\0');  // CreateProcessA may write into the command line

  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION child = {};
  if (!CreateProcessA(interpreter.c_str(), buffer.data(), nullptr, nullptr,
                      /*bInheritHandles=*/TRUE, 0, nullptr, nullptr, &startup, &child)) {
    return false;
  }
  CloseHandle(child.hThread);
  *status = WaitForChild(child.hProcess);
  CloseHandle(child.hProcess);
  return true;
}

}  // namespace

int RunThroughInterpreter(std::string_view line) {
  // The interpreter ends a command at the line end but keeps a trailing LF as part of the last
  // word ("del tmp.bin\n" looks for a file named "tmp.bin\n"), so it gets the line without it.
  std::string_view text;
  if (!StripLineEnd(line, &text)) return COMMAND_NOT_RUN;

  int status = COMMAND_NOT_RUN;
  std::string comspec = EnvironmentValue("COMSPEC");
  if (!comspec.empty() && StartAndWait(comspec, text, &status)) return status;
  std::string interpreter = FindInterpreterAlongPath();
  if (!interpreter.empty() && StartAndWait(interpreter, text, &status)) return status;
  return COMMAND_NOT_RUN;
}

}  // namespace velk
