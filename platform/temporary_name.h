// The names of the temporaries a ReplacementFile (files.h) writes beside its target:
// TARGET.velk-PID-SERIAL-ATTEMPT.tmp, TARGET the target's own name, PID the writing process,
// SERIAL counting the temporaries of that process, ATTEMPT the tries at a free name.  The
// process in the name lets a later run tell a temporary whose writer has gone from one still
// being written.

#ifndef VELK_PLATFORM_TEMPORARY_NAME_H_
#define VELK_PLATFORM_TEMPORARY_NAME_H_

#include <string>
#include <string_view>

namespace velk {

// A new name for a temporary beside target (a path), for the process processId.  Each call
// gives another name; safe from any thread.
std::string NextTemporaryName(const std::string& target, unsigned long processId, unsigned attempt);

// True when name (a file name, without a directory) is that of a temporary of the file named
// targetName, and then sets *processId to its writer.  With foldCase, ASCII letters of
// targetName match either case, as names do on Windows.
bool ParseTemporaryName(std::string_view name, std::string_view targetName, bool foldCase,
                        unsigned long* processId);

}  // namespace velk

#endif  // VELK_PLATFORM_TEMPORARY_NAME_H_
