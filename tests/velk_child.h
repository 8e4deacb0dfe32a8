// Running the built velk as a child under conditions a test arranges: its own environment, a
// standard output on any file (or none), limits or signals set up just before it starts, and
// started without waiting so that a test can interrupt it.  POSIX only.

#ifndef VELK_TESTS_VELK_CHILD_H_
#define VELK_TESTS_VELK_CHILD_H_

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/test_support.h"

namespace velk {
namespace testing {

struct ChildOptions {
  std::string stdoutPath = "/dev/null";  // created or truncated
  std::string stderrPath;                // the same; empty to share ours
  std::vector<std::string> environment;  // NAME=VALUE entries that replace or add to ours
  std::function<void()> setup;           // runs in the child right before velk starts
};

// Starts velk with args in the current directory.  Returns the child's process id.
pid_t StartVelk(const std::vector<std::string>& args, const ChildOptions& options);

// Waits for the child.  Returns its exit status, or -1 when it did not exit normally.
int WaitForExit(pid_t pid);

// Runs velk to its end with its standard output captured (options.stdoutPath is ignored).
RunResult RunVelkWith(const std::vector<std::string>& args, ChildOptions options);

enum class Stdout { DEV_FULL, CLOSED };

// Runs velk to its end with its standard output on /dev/full or closed.  Returns its status.
int RunVelkWithStdout(Stdout kind, const std::vector<std::string>& args);

}  // namespace testing
}  // namespace velk

#endif  // VELK_TESTS_VELK_CHILD_H_
