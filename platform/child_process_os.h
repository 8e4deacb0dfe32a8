// The system side of child_process.h, one file per platform.

#ifndef VELK_PLATFORM_CHILD_PROCESS_OS_H_
#define VELK_PLATFORM_CHILD_PROCESS_OS_H_

#include <string_view>

#include "platform/child_process.h"

namespace velk {

// Runs line through the platform's interpreter as RunCommandLine describes, and returns its
// status; *fault is NONE on entry.
int RunThroughInterpreter(std::string_view line, CommandFault* fault);

}  // namespace velk

#endif  // VELK_PLATFORM_CHILD_PROCESS_OS_H_
