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

bool IdentityOfHeld(std::intptr_t heldHandle, FileIdentity* identity) {
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileInformationByHandle(reinterpret_cast<HANDLE>(heldHandle), &info) == 0) return false;
  identity->volume = info.dwVolumeSerialNumber;
  identity->index = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return true;
}

namespace {

// Removes the file at systemPath if it is the file of identity.  The file is opened, told and
// marked for deletion through one handle, so that no other file put at the name meanwhile can go
// in its place.  Returns the error to wait out, or 0 when it is done or nothing is to be done.
DWORD RemoveIdentifiedFile(const char* systemPath, const FileIdentity& identity) {
  HANDLE file =
      CreateFileA(systemPath, DELETE | FILE_READ_ATTRIBUTES,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return GetLastError();
  FileIdentity found;
  DWORD error = 0;
  if (IdentityOfHeld(reinterpret_cast<std::intptr_t>(file), &found) &&
      found.volume == identity.volume && found.index == identity.index) {
    FILE_DISPOSITION_INFO disposition = {};
    disposition.DeleteFile = TRUE;
    if (SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition) ==
        0) {
      error = GetLastError();
    }
  }
  CloseHandle(file);
  return error;
}

}  // namespace

void RemoveFileFromHandler(const char* systemPath, const FileIdentity* identity) {
  for (int attempt = 0; attempt < REMOVE_ATTEMPTS; ++attempt) {
    DWORD error = 0;
    if (identity != nullptr) {
      error = RemoveIdentifiedFile(systemPath, *identity);
    } else if (DeleteFileA(systemPath) == 0) {
      error = GetLastError();
    }
    if (error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED) return;
    Sleep(RETRY_PAUSE_MS);
  }
}

}  // namespace velk
