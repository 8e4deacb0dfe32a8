#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

#include "platform/interrupt_cleanup.h"
#include "platform/interrupt_cleanup_os.h"
#include "platform/path_bytes.h"

namespace velk {

namespace {

constexpr int ENDING_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

// Set by the first handler to run; a signal that reaches another thread meanwhile leaves the
// ending to it.
std::atomic<bool> ending{false};

void RemoveAndEnd(int signalNumber) {
  int savedErrno = errno;
  if (!ending.exchange(true)) {
    RemoveRegisteredFiles();
    // The signal is blocked while its handler runs: raised again with its default action, it
    // ends the process as soon as the handler returns, with the status a shell expects of it.
    struct sigaction byDefault = {};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    sigaction(signalNumber, &byDefault, nullptr);
    raise(signalNumber);
  }
  errno = savedErrno;
}

}  // namespace

std::string AbsoluteSystemPath(const char* path) {
  std::string systemPath = ToPosixPath(path);
  if (!systemPath.empty() && systemPath[0] == '/') return systemPath;
  std::string directory(256, '\0');
  while (getcwd(&directory[0], directory.size()) == nullptr) {
    if (errno != ERANGE) return "";
    directory.resize(directory.size() * 2);
  }
  directory.resize(directory.find('\0'));
  return directory + "/" + systemPath;
}

void StopIfInterrupted() {
  // The handler that set the flag, on another thread, ends the whole process once it returns.
  while (ending.load()) pause();
}

void InstallInterruptHandlers() {
  struct sigaction action = {};
  action.sa_handler = RemoveAndEnd;
  action.sa_flags = SA_RESTART;
  // One handler at a time per thread: a second signal waits until the first has done its work.
  sigemptyset(&action.sa_mask);
  for (int signalNumber : ENDING_SIGNALS) sigaddset(&action.sa_mask, signalNumber);
  for (int signalNumber : ENDING_SIGNALS) {
    struct sigaction previous;
    // nohup and background jobs start us with some of them ignored; they stay ignored.
    if (sigaction(signalNumber, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) {
      continue;
    }
    sigaction(signalNumber, &action, nullptr);
  }
}

bool IdentityOfHeld(std::intptr_t heldHandle, FileIdentity* identity) {
  struct stat info;
  if (fstat(static_cast<int>(heldHandle), &info) != 0) return false;
  identity->volume = static_cast<std::uint64_t>(info.st_dev);
  identity->index = static_cast<std::uint64_t>(info.st_ino);
  return true;
}

void RemoveFileFromHandler(const char* systemPath, const FileIdentity* identity) {
  if (identity != nullptr) {
    // The file is held while it is registered, so no other can have its identity.  The unlink
    // goes by name all the same: a file put at the name between the look and the unlink would
    // go instead, which takes ours being moved away in that very instant.
    struct stat found;
    if (lstat(systemPath, &found) != 0 ||
        static_cast<std::uint64_t>(found.st_dev) != identity->volume ||
        static_cast<std::uint64_t>(found.st_ino) != identity->index) {
      return;
    }
  }
  unlink(systemPath);
}

}  // namespace velk
