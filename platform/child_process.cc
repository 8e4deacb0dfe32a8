#include "platform/child_process.h"

#include <utility>

#include "platform/child_process_os.h"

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
  return RunThroughInterpreter(line, fault);
}

void SetCommandRunnerForTesting(CommandRunner runner) { TestRunner() = std::move(runner); }

}  // namespace velk
