#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <atomic>
#include <mutex>
#include <string>

#include "platform/interrupt_cleanup.h"
#include "platform/interrupt_cleanup_os.h"
#include "platform/interrupt_cleanup_windows.h"

namespace velk {

namespace {

// A file still open elsewhere cannot be removed yet: a child process that got the same event
// may hold it for a moment before it ends.  A closed console gives the whole process 5 s.
constexpr int REMOVE_ATTEMPTS = 50;
constexpr DWORD RETRY_PAUSE_MS = 20;

// The handlers run on threads of their own, alongside the program.  The first does the work;
// one for a second event waits for it, so that neither ends the process before the files are gone.
std::atomic<bool> ending{false};
std::atomic<bool> removed{false};
std::atomic<HANDLE> childJob{nullptr};

BOOL WINAPI RemoveAndEnd(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      break;
    default:
      return FALSE;
  }
  if (!ending.exchange(true)) {
    // Ended first, so that no child goes on writing into a file about to be removed.  The lock
    // stays taken until the process ends.
    ChildStartLock().lock();
    HANDLE job = childJob.load();
    if (job != nullptr) TerminateJobObject(job, STATUS_CONTROL_C_EXIT);
    RemoveRegisteredFiles();
    removed.store(true);
  } else {
    while (!removed.load()) Sleep(RETRY_PAUSE_MS);
  }
  // Ended here with the status Windows's own handler gives such an event: Wine's gives 0, and
  // an interrupted command would seem to have succeeded.
  TerminateProcess(GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
  return TRUE;
}

}  // namespace

std::string AbsoluteSystemPath(const char* path) {
  DWORD size = GetFullPathNameA(path, 0, nullptr, nullptr);
  if (size == 0) return "";
  std::string full(size, '\0');
  DWORD length = GetFullPathNameA(path, size, &full[0], nullptr);
  if (length == 0 || length >= size) return "";
  full.resize(length);
  return full;
}

std::mutex& ChildStartLock() {
  static std::mutex lock;
  return lock;
}

void SetChildJobForInterrupts(void* job) { childJob.store(static_cast<HANDLE>(job)); }

void StopIfInterrupted() {
  // The handler that set the flag ends the whole process once its work is done.
  while (ending.load()) Sleep(INFINITE);
}

void InstallInterruptHandlers() { SetConsoleCtrlHandler(RemoveAndEnd, TRUE); }

void RemoveFileFromHandler(const char* systemPath) {
  for (int attempt = 0; attempt < REMOVE_ATTEMPTS; ++attempt) {
    if (DeleteFileA(systemPath) != 0) return;
    DWORD error = GetLastError();
    if (error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED) return;
    Sleep(RETRY_PAUSE_MS);
  }
}

}  // namespace velk
