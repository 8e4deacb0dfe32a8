#include "platform/child_process.h"

#include <utility>

#include "platform/child_process_os.h"
#include "platform/interrupt_cleanup.h"

namespace velk {
namespace {

CommandRunner& TestRunner() {
  // Never destroyed: a runner may be asked for a line while static objects are torn down.
  static CommandRunner* runner = new CommandRunner;
  return *runner;
}

}  // namespace

int RunCommandLine(std::string_view line, CommandFault* fault) {
  CommandFault ignored;
  if (fault == nullptr) fault = &ignored;
  *fault = CommandFault();
  if (TestRunner()) return TestRunner()(line);
  int status = RunThroughInterpreter(line, fault);
  // Whatever the line's status says, a child that went with an interrupt may have left its work
  // half done, and the caller must not act on it.
  StopIfInterrupted();
  return status;
}

void SetCommandRunnerForTesting(CommandRunner runner) { TestRunner() = std::move(runner); }

}  // namespace velk
