/*
 * Starts velk in a forked child with a chosen environment and standard output, and turns the way
 * it ended into a status. StartVelk does the work and returns at once; the other runners fill in
 * its options and pass the process id to WaitForExit. Each id can be waited for only once.
 */
#include "tests/velk_child.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

extern char** environ;

namespace velk {
namespace testing {

pid_t StartVelk(const std::vector<std::string>& args, const ChildOptions& options) {
  std::vector<std::string> words{VELK_EXE};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  std::vector<std::string> variables;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string variable(*entry);
    bool replaced = false;
    for (const std::string& mine : options.environment) {
      std::size_t equals = mine.find('=');
      // Compares the name together with its '=': "LANG=C" replaces an inherited "LANG=..." but
      // leaves "LANGUAGE=..." alone. An entry such as "LC_ALL=" makes the variable empty rather
      // than removing it.
      if (variable.compare(0, equals + 1, mine, 0, equals + 1) == 0) replaced = true;
    }
    if (!replaced) variables.push_back(variable);
  }
  variables.insert(variables.end(), options.environment.begin(), options.environment.end());
  std::vector<char*> envp;
  for (std::string& variable : variables) envp.push_back(variable.data());
  envp.push_back(nullptr);

  std::fflush(stdout);
  pid_t pid = fork();
  if (pid == 0) {
    int fd = open(options.stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) _exit(126);
    dup2(fd, STDOUT_FILENO);
    close(fd);
    if (!options.stderrPath.empty()) {
      fd = open(options.stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (fd < 0) _exit(126);
      dup2(fd, STDERR_FILENO);
      close(fd);
    }
    // Runs after the redirections, so that setup can still change or close the descriptors made
    // above.
    if (options.setup) options.setup();
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  return pid;
}

// Also takes the -1 of a failed fork, so callers can pass on StartVelk's result unchecked.
int WaitForExit(pid_t pid) {
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

RunResult RunVelkWith(const std::vector<std::string>& args, ChildOptions options) {
  namespace fs = std::filesystem;
  // The process id keeps test programs running side by side apart; calls within one program reuse
  // the name in turn.
  options.stdoutPath =
      (fs::temp_directory_path() / ("velk-child-out-" + std::to_string(getpid()) + ".txt"))
          .string();
  int status = WaitForExit(StartVelk(args, options));
  RunResult result{status, ReadBytes(options.stdoutPath)};
  std::error_code ignored;
  fs::remove(options.stdoutPath, ignored);
  return result;
}

int RunVelkWithStdout(Stdout kind, const std::vector<std::string>& args) {
  ChildOptions options;
  options.stdoutPath = kind == Stdout::DEV_FULL ? "/dev/full" : "/dev/null";
  if (kind == Stdout::CLOSED) options.setup = [] { close(STDOUT_FILENO); };
  return WaitForExit(StartVelk(args, options));
}

}  // namespace testing
}  // namespace velk
