// The system side of interrupt_cleanup.cc, one file per platform.

#ifndef VELK_PLATFORM_INTERRUPT_CLEANUP_OS_H_
#define VELK_PLATFORM_INTERRUPT_CLEANUP_OS_H_

#include <string>

namespace velk {

// path as the system names it, made absolute against the current directory, so that a later
// change of directory cannot make it name another file.  Empty when that cannot be done.
std::string AbsoluteSystemPath(const char* path);

// Installs the handlers that end the process; called once, before the first registration.
void InstallInterruptHandlers();

// Removes the file at systemPath.  Called from the handlers: async-signal-safe on POSIX.
void RemoveFileFromHandler(const char* systemPath);

// Removes every registered path with RemoveFileFromHandler; the slots of those paths are never
// handed out again.  For the handlers only.  Async-signal-safe.
void RemoveRegisteredFiles();

}  // namespace velk

#endif  // VELK_PLATFORM_INTERRUPT_CLEANUP_OS_H_
