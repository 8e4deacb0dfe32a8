// The system side of interrupt_cleanup.cc, one file per platform.

#ifndef VELK_PLATFORM_INTERRUPT_CLEANUP_OS_H_
#define VELK_PLATFORM_INTERRUPT_CLEANUP_OS_H_

#include <cstdint>
#include <string>

namespace velk {

// Which file a file is, as the system tells it: device and file number on POSIX systems, volume
// and file index on Windows.
struct FileIdentity {
  std::uint64_t volume = 0;
  std::uint64_t index = 0;
};

// The identity of the file open as heldHandle.  False when the system cannot tell it.
bool IdentityOfHeld(std::intptr_t heldHandle, FileIdentity* identity);

// path as the system names it, made absolute against the current directory, so that a later
// change of directory cannot make it name another file.  Empty when that cannot be done.
std::string AbsoluteSystemPath(const char* path);

// Installs the handlers that end the process; called once, before the first registration.
void InstallInterruptHandlers();

// Removes the file at systemPath, when identity is not null only if it is the file of that
// identity.  Called from the handlers: async-signal-safe on POSIX.
void RemoveFileFromHandler(const char* systemPath, const FileIdentity* identity);

// Removes every registered path with RemoveFileFromHandler; the slots of those paths are never
// handed out again.  For the handlers only.  Async-signal-safe.
void RemoveRegisteredFiles();

}  // namespace velk

#endif  // VELK_PLATFORM_INTERRUPT_CLEANUP_OS_H_
