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

// True when name (a file name, without a directory) is that of a temporary of some file, and then
// sets *processId to its writer.
bool ParseTemporaryName(std::string_view name, unsigned long* processId);

// Calls sweep(folder) the first time this process asks for folder (an absolute path), never
// again: a folder's left temporaries are looked for once a run, not once for every file written
// into it.  A sweep that throws counts as none; the exception goes on to the caller.  A call for
// any folder waits while another thread sweeps, so that no temporary of this process is made in
// a folder while it is being swept.
void SweepFolderOnce(const std::string& folder, void (*sweep)(const std::string& folder));

}  // namespace velk

#endif  // VELK_PLATFORM_TEMPORARY_NAME_H_
