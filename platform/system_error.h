// Why a system call failed, in the few kinds a user can act on (a missing file, a permission, a
// full disk ...) and, for the rest, the system's own words.  Messages name the reason through
// ReasonText (messages/messages.h).

#ifndef VELK_PLATFORM_SYSTEM_ERROR_H_
#define VELK_PLATFORM_SYSTEM_ERROR_H_

#include <string>

namespace velk {

enum class SystemErrorKind {
  NOT_FOUND,       // no such file or folder
  PERMISSION,      // the user may not do it
  DISK_FULL,       // no room left on the disk (or the user's quota)
  IS_FOLDER,       // a folder where a file was wanted
  NAME_TOO_LONG,   // a path or a name longer than the system takes
  NOT_A_FILE,      // a named pipe, a device or a socket where a regular file was wanted; no system
                   // call fails for it, the program refuses it
  CUT_WHILE_READ,  // a file that became shorter than what had been read of it; no system call
                   // fails for it, the program finds it
  OTHER,           // anything else: see text
};

struct SystemError {
  SystemErrorKind kind = SystemErrorKind::OTHER;
  int code = 0;      // the system's number: errno on POSIX, GetLastError() on Windows
  std::string text;  // for OTHER, the system's own description, in the active code page, without
                     // a final period or line end; empty when the system has none
};

// The failure of the calling thread's last system call: errno on POSIX, GetLastError() on
// Windows.  Call it right after the call that failed, before anything else (a close, a write, an
// allocation) can change what the system recorded.
SystemError LastSystemError();

// The failure the C runtime recorded in errno: after fopen, fread, fwrite, fclose and the other
// C library calls.  The same as LastSystemError on POSIX; on Windows the C runtime keeps errno
// apart from GetLastError().
SystemError LastRuntimeError();

// The kind of the C runtime's error number code (an errno value), on every platform.
SystemErrorKind KindOfErrno(int code);

// The failure with the system's number code (as LastSystemError reads it), for calls that return
// their error instead of recording it (posix_spawn).
SystemError SystemErrorOf(int code);

}  // namespace velk

#endif  // VELK_PLATFORM_SYSTEM_ERROR_H_
