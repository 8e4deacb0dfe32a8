// Running one command line the way a user at the Windows command prompt would, and waiting for
// it.  The lines use that interpreter's syntax: words with double quotes, "> file" redirecting
// standard output, the built-in del, '\' separating path components, a final LF.

#ifndef VELK_PLATFORM_CHILD_PROCESS_H_
#define VELK_PLATFORM_CHILD_PROCESS_H_

#include <functional>
#include <string>
#include <string_view>

#include "platform/system_error.h"

namespace velk {

// Status of a line that could not run at all: its interpreter was not found, the line made no
// sense to it, or its program was not found.
constexpr int COMMAND_NOT_RUN = 127;

// What kept a line from running, for its caller to report: our interpreter says nothing itself.
struct CommandFault {
  enum class Step {
    NONE,         // the line ran; its status is its own
    LINE,         // the line made no sense to the interpreter
    TARGET,       // the redirection target could not be created (subject: the target)
    PROGRAM,      // the program could not be found or started (subject: the program word)
    INTERPRETER,  // the interpreter could not be started (subject: its path)
  };
  Step step = Step::NONE;
  std::string subject;
  SystemError error;  // why, for TARGET, PROGRAM and INTERPRETER
};

// Runs line and returns when it has ended.  The command runs in the current directory with this
// process's environment and standard handles, apart from a redirected standard output.  Output
// this program has buffered is not flushed first: that is the caller's part.
//
// On Windows the line goes to the command interpreter: COMSPEC, else cmd.exe along the search
// path, run with /c and the line (without its final LF, which the interpreter would otherwise
// take into the last word).  Its environment is ours with two changes, so that it runs this
// program's velk and never one a data folder holds: PATH ends with this program's directory,
// and NoDefaultCurrentDirectoryInExePath is set, which asks the interpreter not to look for
// programs in the current directory (Wine's does anyway; see the README).
//
// On POSIX systems a small interpreter of our own reads it (never a shell, which would run
// whatever the line smuggles in; see command_words.h): it opens the redirection target (created
// or truncated), runs the built-in del (removes each named file; one already gone is no
// failure), or runs the program word found along PATH, and for the word velk found nowhere
// there, this very program.  The current directory is never searched.
//
// Returns the command's exit status: 0 when it succeeded, non-zero when it failed (128 + the
// signal number for one killed by a signal on POSIX), COMMAND_NOT_RUN when it could not be run.
// When fault is not null it is set to what kept the line from running, if anything did; the
// Windows interpreter speaks for itself on standard error about its own lines.
int RunCommandLine(std::string_view line, CommandFault* fault = nullptr);

// Runs one command line and returns its exit status, as RunCommandLine does.
using CommandRunner = std::function<int(std::string_view line)>;

// While runner is set, RunCommandLine hands its lines to runner instead of the interpreter.  An
// empty runner restores the interpreter.
void SetCommandRunnerForTesting(CommandRunner runner);

}  // namespace velk

#endif  // VELK_PLATFORM_CHILD_PROCESS_H_
