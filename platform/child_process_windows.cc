#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "platform/child_process.h"
#include "platform/child_process_os.h"
#include "platform/command_words.h"
#include "platform/interrupt_cleanup.h"
#include "platform/interrupt_cleanup_windows.h"
#include "platform/path_bytes.h"

namespace velk {
namespace {

constexpr char INTERPRETER_NAME[] = "cmd.exe";
constexpr char NO_CURRENT_DIRECTORY_VARIABLE[] = "NoDefaultCurrentDirectoryInExePath";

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

// The directory this program runs from, without its final separator; empty when unknown.
std::string OwnDirectory() {
  std::string path(MAX_PATH, '\0');
  for (;;) {
    DWORD got = GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (got == 0) return "";
    if (got < path.size()) {
      path.resize(got);
      break;
    }
    path.resize(path.size() * 2);
  }
  std::size_t lastSeparator = std::string::npos;
  ForEachSingleByte(path, [&](std::size_t i) {
    if (path[i] == '\\') lastSeparator = i;
  });
  return lastSeparator == std::string::npos ? "" : path.substr(0, lastSeparator);
}

bool HasName(const std::string& entry, std::string_view name) {
  if (entry.size() <= name.size() || entry[name.size()] != '=') return false;
  return CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, entry.data(),
                        static_cast<int>(name.size()), name.data(),
                        static_cast<int>(name.size())) == CSTR_EQUAL;
}

// Ours, for the interpreter and the velk it runs: PATH ends with this program's directory, so
// that an export run by its full path still finds velk, and NoDefaultCurrentDirectoryInExePath
// asks the interpreter not to look in the current directory first.  Sorted by name, as the
// system keeps environment blocks.
std::vector<char> ChildEnvironment() {
  std::vector<std::string> entries;
  if (char* block = GetEnvironmentStringsA()) {
    for (const char* entry = block; *entry != '\0';
         entry += std::char_traits<char>::length(entry) + 1) {
      entries.emplace_back(entry);
    }
    FreeEnvironmentStringsA(block);
  }
  std::string own = OwnDirectory();
  bool pathFound = false;
  for (std::string& entry : entries) {
    if (!HasName(entry, "PATH")) continue;
    pathFound = true;
    if (own.empty()) break;
    if (entry.back() != ';' && entry.back() != '=') entry += ';';
    entry += own;
  }
  if (!pathFound && !own.empty()) entries.push_back("PATH=" + own);
  entries.erase(std::remove_if(entries.begin(), entries.end(),
                               [](const std::string& entry) {
                                 return HasName(entry, NO_CURRENT_DIRECTORY_VARIABLE);
                               }),
                entries.end());
  entries.push_back(std::string(NO_CURRENT_DIRECTORY_VARIABLE) + "=1");
  std::stable_sort(entries.begin(), entries.end(), [](const std::string& a, const std::string& b) {
    return CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, a.data(),
                          static_cast<int>(a.find('=', 1)), b.data(),
                          static_cast<int>(b.find('=', 1))) == CSTR_LESS_THAN;
  });
  std::vector<char> block;
  for (const std::string& entry : entries) {
    block.insert(block.end(), entry.begin(), entry.end());
    block.push_back('\0');
  }
  block.push_back('\0');
  return block;
}

// A job whose processes all end when its last handle is closed, by us or by the system when this
// process ends in any way.  Null when the system offers none.
HANDLE ChildJob() {
  HANDLE job = CreateJobObjectA(nullptr, nullptr);
  if (job == nullptr) return nullptr;
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
    CloseHandle(job);
    return nullptr;
  }
  return job;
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
bool StartAndWait(const std::string& interpreter, std::string_view text, int* status,
                  SystemError* error) {
  std::string commandLine = "\"" + interpreter + "\" /c ";
  commandLine.append(text);
  std::vector<char> buffer(commandLine.begin(), commandLine.end());
  buffer.push_back('\0');  // CreateProcessA may write into the command line

  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION child = {};
  std::vector<char> environment = ChildEnvironment();
  HANDLE job = nullptr;
  {
    // An interrupt waits until the interpreter is in its job, and then starts no other.
    std::lock_guard<std::mutex> starting(ChildStartLock());
    job = ChildJob();
    // In a group of its own the interpreter takes no Ctrl-C, nor does what it runs: our handler
    // ends them through their job (interrupt_cleanup_windows.h).  Held until it is in the job, so
    // that nothing it starts escapes it.  With no job to hold them, they take Ctrl-C as we do.
    DWORD flags = job != nullptr ? CREATE_NEW_PROCESS_GROUP | CREATE_SUSPENDED : 0;
    if (!CreateProcessA(interpreter.c_str(), buffer.data(), nullptr, nullptr,
                        /*bInheritHandles=*/TRUE, flags, environment.data(), nullptr, &startup,
                        &child)) {
      *error = LastSystemError();
      if (job != nullptr) CloseHandle(job);
      return false;
    }
    // One that cannot join the job (a system without nested jobs) runs on alone after an
    // interrupt; the next run sweeps the temporary it writes.
    if (job != nullptr && AssignProcessToJobObject(job, child.hProcess)) {
      SetChildJobForInterrupts(job);
    }
    // A child left suspended would be waited for for ever.
    if (job != nullptr && ResumeThread(child.hThread) == static_cast<DWORD>(-1)) {
      *error = LastSystemError();
      TerminateProcess(child.hProcess, COMMAND_NOT_RUN);
      SetChildJobForInterrupts(nullptr);
      CloseHandle(job);
      CloseHandle(child.hThread);
      CloseHandle(child.hProcess);
      return false;
    }
  }
  CloseHandle(child.hThread);
  *status = WaitForChild(child.hProcess);
  {
    // Under the lock, so that an interrupt that has just read the job never ends it after it is
    // closed, when its handle may name another object.  An interrupt that holds it keeps this
    // thread here until the process ends.
    std::lock_guard<std::mutex> putAway(ChildStartLock());
    SetChildJobForInterrupts(nullptr);
  }
  // Whatever the interpreter left running ends with the job.
  if (job != nullptr) CloseHandle(job);
  CloseHandle(child.hProcess);
  return true;
}

}  // namespace

int RunThroughInterpreter(std::string_view line, CommandFault* fault) {
  // The interpreter ends a command at the line end but keeps a trailing LF as part of the last
  // word ("del tmp.bin\n" looks for a file named "tmp.bin\n"), so it gets the line without it.
  std::string_view text;
  if (!StripLineEnd(line, &text)) {
    fault->step = CommandFault::Step::LINE;
    return COMMAND_NOT_RUN;
  }

  int status = COMMAND_NOT_RUN;
  std::string comspec = EnvironmentValue("COMSPEC");
  SystemError error = SystemErrorOf(ERROR_FILE_NOT_FOUND);
  if (!comspec.empty() && StartAndWait(comspec, text, &status, &error)) return status;
  std::string interpreter = FindInterpreterAlongPath();
  if (!interpreter.empty() && StartAndWait(interpreter, text, &status, &error)) return status;
  fault->step = CommandFault::Step::INTERPRETER;
  fault->subject = !interpreter.empty() ? interpreter
                   : !comspec.empty()   ? comspec
                                        : INTERPRETER_NAME;
  fault->error = error;
  return COMMAND_NOT_RUN;
}

}  // namespace velk
