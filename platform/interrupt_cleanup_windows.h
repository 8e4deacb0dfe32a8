// What the Windows child runner shares with the interrupt handler: the job that holds the
// children, and the lock that keeps a child from being started while the handler ends them.

#ifndef VELK_PLATFORM_INTERRUPT_CLEANUP_WINDOWS_H_
#define VELK_PLATFORM_INTERRUPT_CLEANUP_WINDOWS_H_

#include <mutex>

namespace velk {

// The job object that holds the child processes this process waits for, or null while there are
// none.  An interrupt ends them before it removes the registered files: they are started without
// Ctrl-C of their own, since an interpreter that gets one may report success for a child it lost
// (Wine's cmd.exe ends with 0) or never end, and a child left running would hold its output open.
void SetChildJobForInterrupts(void* job);

// Held while a child is started and put into its job, and while its job is set back to null.
// An interrupt takes it before it ends the job and keeps it: a child half started would escape
// the job, one started later would outlive us, and a job closed meanwhile would leave its handle
// to whatever object the system gives it next.
std::mutex& ChildStartLock();

}  // namespace velk

#endif  // VELK_PLATFORM_INTERRUPT_CLEANUP_WINDOWS_H_
