#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/child_process.h"
#include "platform/child_process_os.h"
#include "platform/command_words.h"
#include "platform/path_bytes.h"

extern char** environ;

namespace velk {
namespace {

// The program word of the lines the program runs for itself.  From a build folder, with no
// velk installed along PATH, the running program is the one meant.
constexpr std::string_view OWN_PROGRAM_WORD = "velk";
constexpr char OWN_PROGRAM_LINK[] = "/proc/self/exe";

constexpr int COMMAND_FAILED = 1;
constexpr int SIGNAL_STATUS_BASE = 128;

// Opens the redirection target, emptied.  Returns -1 when it cannot be created or emptied.
// A file that is empty already is left as it is: on ext4 a truncation to 0, even of an empty
// file, has the file's data flushed at its last close, which for the export's own new temporary
// would only keep the dump's child waiting.
int OpenTarget(const std::string& target) {
  std::string native = ToPosixPath(target);
  int fd;
  do {
    fd = open(native.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return fd;
  struct stat info;
  if (fstat(fd, &info) == 0 && (!S_ISREG(info.st_mode) || info.st_size == 0)) return fd;
  int result;
  do {
    result = ftruncate(fd, 0);
  } while (result < 0 && errno == EINTR);
  if (result == 0) return fd;
  int error = errno;
  close(fd);
  errno = error;
  return -1;
}

// A file that is already gone is no failure: what del is for holds.  The first file that
// cannot be removed is the fault.
int RunDel(const std::vector<std::string>& words, CommandFault* fault) {
  if (words.size() < 2) {
    fault->step = CommandFault::Step::LINE;
    fault->subject = words[0];
    return COMMAND_FAILED;
  }
  int status = 0;
  for (std::size_t i = 1; i < words.size(); ++i) {
    std::string native = ToPosixPath(words[i]);
    if (unlink(native.c_str()) == 0 || errno == ENOENT) continue;
    if (status == 0) {
      fault->step = CommandFault::Step::TARGET;
      fault->subject = words[i];
      fault->error = LastSystemError();
    }
    status = COMMAND_FAILED;
  }
  return status;
}

bool IsRunnable(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

// The file this program runs from.  Where the link can be read, its target is run rather than
// the link itself: under a tool that loads us (valgrind), the link names the tool, while reading
// it gives our own path.
std::string OwnProgramPath() {
  std::string target(4096, '\0');
  ssize_t n = readlink(OWN_PROGRAM_LINK, target.data(), target.size());
  if (n <= 0 || static_cast<std::size_t>(n) >= target.size()) return OWN_PROGRAM_LINK;
  target.resize(static_cast<std::size_t>(n));
  return target;
}

// Returns the path to run for word, or an empty string when there is none.
std::string FindProgram(const std::string& word) {
  if (word.empty()) return "";
  const char* pathVariable = std::getenv("PATH");
  for (const std::string& candidate :
       ProgramCandidates(word, pathVariable != nullptr ? pathVariable : "")) {
    if (IsRunnable(candidate)) return candidate;
  }
  if (word == OWN_PROGRAM_WORD) {
    std::string own = OwnProgramPath();
    if (IsRunnable(own)) return own;
  }
  return "";
}

int WaitForChild(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return COMMAND_NOT_RUN;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return SIGNAL_STATUS_BASE + WTERMSIG(status);
  return COMMAND_FAILED;
}

// Runs program with words as its argument vector, standard output on outputFd when that is not
// -1.  Everything else it inherits.
int StartAndWait(const std::string& program, const std::vector<std::string>& words, int outputFd,
                 CommandFault* fault) {
  std::vector<char*> argv;
  for (const std::string& w : words) argv.push_back(const_cast<char*>(w.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return COMMAND_NOT_RUN;
  if (outputFd >= 0 && posix_spawn_file_actions_adddup2(&actions, outputFd, STDOUT_FILENO) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return COMMAND_NOT_RUN;
  }
  // We ignore SIGPIPE to report failed writes ourselves; a program run for us gets the default
  // back, since an ignored signal stays ignored across exec and the program never asked for it.
  posix_spawnattr_t attributes;
  if (posix_spawnattr_init(&attributes) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return COMMAND_NOT_RUN;
  }
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  pid_t pid;
  int error = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) {
    fault->step = CommandFault::Step::PROGRAM;
    fault->subject = words[0];
    fault->error = SystemErrorOf(error);
    return COMMAND_NOT_RUN;
  }
  return WaitForChild(pid);
}

// The built-in del, or the program the first word names.
int RunWords(const std::vector<std::string>& words, int outputFd, CommandFault* fault) {
  if (IsDelWord(words[0])) return RunDel(words, fault);
  std::string program = FindProgram(words[0]);
  if (program.empty()) {
    fault->step = CommandFault::Step::PROGRAM;
    fault->subject = words[0];
    fault->error = SystemErrorOf(ENOENT);
    return COMMAND_NOT_RUN;
  }
  return StartAndWait(program, words, outputFd, fault);
}

}  // namespace

int RunThroughInterpreter(std::string_view line, CommandFault* fault) {
  CommandWords command;
  if (SplitCommandLine(line, &command) != CommandLineError::NONE) {
    fault->step = CommandFault::Step::LINE;
    return COMMAND_NOT_RUN;
  }

  // As at the Windows prompt, the target is created before the command runs, even one that
  // turns out not to exist.
  int outputFd = -1;
  if (command.redirected) {
    outputFd = OpenTarget(command.target);
    if (outputFd < 0) {
      fault->step = CommandFault::Step::TARGET;
      fault->subject = command.target;
      fault->error = LastSystemError();
      return COMMAND_FAILED;
    }
  }

  int status = 0;  // a line of no words, at most a redirection, does nothing more
  if (!command.words.empty()) status = RunWords(command.words, outputFd, fault);
  if (outputFd >= 0) close(outputFd);
  return status;
}

}  // namespace velk
