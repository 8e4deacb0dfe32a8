// Files that must not outlive an interrupted run: temporaries and the working files of a
// command.  A path registered here is removed when the process is ended from outside before
// the path is released: by SIGINT (Ctrl-C), SIGTERM or SIGHUP on POSIX systems (a signal the
// process was started with ignored stays ignored), by a Ctrl-C, Ctrl-Break, closed console,
// log-off or shutdown event on Windows.  The process then ends with the status that ending
// normally gives (on POSIX, the signal's default action; on Windows, STATUS_CONTROL_C_EXIT).
// Nothing can help against kill -9 or a power loss: the next run has to clear those files.
//
// Safe to use from any thread.  The paths live in fixed storage filled when they are
// registered, so that the handler neither allocates nor locks to read them.

#ifndef VELK_PLATFORM_INTERRUPT_CLEANUP_H_
#define VELK_PLATFORM_INTERRUPT_CLEANUP_H_

#include <cstdint>

namespace velk {

// The ticket of a path that could not be registered.
constexpr int NO_CLEANUP_TICKET = -1;

// Installs the handlers that end the process on an interrupt; a registration installs them too.
// Call first thing: an interrupted command must end with the interrupt status even when it has
// nothing to remove, and the default handler of Wine's consoles ends the process with 0, as if
// it had succeeded.
void WatchForInterrupts();

// Returns at once, unless the process is being ended by an interrupt: then it never returns, so
// that the calling thread changes no file while the registered ones are removed, nor after.  For
// a thread that is about to act on what a child process did: an interpreter ended by the same
// Ctrl-C may report success for a child it lost (Wine's cmd.exe ends with 0).
void StopIfInterrupted();

// The handle of no file: a path registered with it is removed whatever file it leads to.
constexpr std::intptr_t NO_HELD_HANDLE = -1;

// Registers path (a program path, as the file functions take it; a relative one is taken
// against the current directory now) for removal if the process is interrupted.  Register only
// a file this process has made, once it exists, so that an interrupt never removes another's.
// A file under a name that another process may make again once this one's is gone ("tmp.bin")
// is registered with heldHandle, the descriptor or handle this process holds it open by (see
// HeldFile in files.h): its identity is taken now, and an interrupt removes what path leads to
// only when it is that very file.  Release the ticket before the handle is closed, or the
// identity may be given to another file.  Returns the ticket to release it with, or
// NO_CLEANUP_TICKET when the path is too long, the table is full or the identity of heldHandle
// cannot be learnt (the file is then simply not removed on an interrupt).
int RegisterInterruptCleanup(const char* path, std::intptr_t heldHandle = NO_HELD_HANDLE);

// Forgets the path of ticket; does nothing for NO_CLEANUP_TICKET.  Release a file only after
// it is removed, renamed away or to be kept: until then an interrupt still removes it.
void ReleaseInterruptCleanup(int ticket);

// A registration for the lifetime of a scope.
class InterruptCleanup {
 public:
  InterruptCleanup() = default;
  explicit InterruptCleanup(const char* path) : ticket(RegisterInterruptCleanup(path)) {}
  ~InterruptCleanup() { Release(); }
  InterruptCleanup(const InterruptCleanup&) = delete;
  InterruptCleanup& operator=(const InterruptCleanup&) = delete;

  // Registers path in place of what this guard held.
  void Watch(const char* path, std::intptr_t heldHandle = NO_HELD_HANDLE) {
    Release();
    ticket = RegisterInterruptCleanup(path, heldHandle);
  }

  void Release() {
    ReleaseInterruptCleanup(ticket);
    ticket = NO_CLEANUP_TICKET;
  }

 private:
  int ticket = NO_CLEANUP_TICKET;
};

}  // namespace velk

#endif  // VELK_PLATFORM_INTERRUPT_CLEANUP_H_
