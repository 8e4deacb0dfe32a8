// Helpers shared by the tests: scratch directories, whole-file reads and writes, and running the
// built velk with its standard output captured.

#ifndef VELK_TESTS_TEST_SUPPORT_H_
#define VELK_TESTS_TEST_SUPPORT_H_

#include <initializer_list>
#include <string>
#include <vector>

#include "record/descriptor.h"

namespace velk {
namespace testing {

// A fresh directory that is the current directory for the object's lifetime; the previous
// current directory comes back and the directory is removed with everything in it.
class ScopedTempDir {
 public:
  ScopedTempDir();
  ~ScopedTempDir();
  ScopedTempDir(const ScopedTempDir&) = delete;
  ScopedTempDir& operator=(const ScopedTempDir&) = delete;

  const std::string& path() const { return dir; }

 private:
  std::string dir;
  std::string previous;
};

// Whole files by native path (no '\' translation).
void WriteBytes(const std::string& path, const std::string& bytes);
std::string ReadBytes(const std::string& path);
bool FileExists(const std::string& path);
void MakeDirectory(const std::string& path);

// A descriptor of width bits whose field codes are codes, followed by the terminating 0.
RecordDescriptor MakeDescriptor(int bits, std::initializer_list<int> codes);

// text with each LF turned into CR LF, as the program's text-mode standard output writes it.
std::string Crlf(const std::string& text);

// Makes a pipe of file descriptors in binary mode, reading end first, as pipe() does.  Returns
// false when it cannot be made.
bool MakePipe(int ends[2]);

// For the object's lifetime a write that would make any file longer than bytes fails, as it
// would on a full disk.  active() is false where the system offers no such limit.
class ScopedFileSizeLimit {
 public:
  explicit ScopedFileSizeLimit(long long bytes);
  ~ScopedFileSizeLimit();
  ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
  ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;
  bool active() const { return applied; }

 private:
  bool applied = false;
  long long previousLimit = 0;
  void (*previousHandler)(int) = nullptr;
};

struct RunResult {
  int status;          // exit status, or -1 when the program could not be run
  std::string output;  // its standard output, byte for byte
};

// Runs the built velk with args in the current directory, standard output captured.
RunResult RunVelk(const std::vector<std::string>& args);

// True when the tests run under Wine rather than on Windows or a POSIX system.
bool RunningUnderWine();

// The built velk's path as a command line names it: with '\' separators on Windows.
std::string VelkPathForCommandLine();

#ifdef _WIN32
// Runs the test named test (Suite.Name) in a copy of this test program that has a console of its
// own, with the environment variable variable set to value, by which the copy knows it is the one
// to act and what to do.  Returns the copy's exit status, or -1 when it could not be started.
long RunTestInNewConsole(const std::string& test, const char* variable, const char* value = "1");
#endif

// Sets the environment variable name to value for the object's lifetime; children inherit it.
class ScopedEnvironmentVariable {
 public:
  ScopedEnvironmentVariable(const std::string& name, const std::string& value);
  ~ScopedEnvironmentVariable();
  ScopedEnvironmentVariable(const ScopedEnvironmentVariable&) = delete;
  ScopedEnvironmentVariable& operator=(const ScopedEnvironmentVariable&) = delete;

 private:
  std::string variable;
  bool wasSet;
  std::string previous;
};

// Runs output through the same capture seam the program's own console writer offers.
class CapturedStdout {
 public:
  CapturedStdout();
  ~CapturedStdout();
  // What was written so far, folded to CR LF as standard output would get it.
  const std::string& text();

 private:
  std::string sink;
};

// What a command handler returned and printed.
struct HandlerRun {
  int status;
  std::string output;  // folded to CR LF, as standard output gets it
};

// Calls handler as the dispatcher would, with word and args after it, standard output captured.
HandlerRun RunHandler(int (*handler)(int count, const char* const* args), const char* word,
                      std::vector<const char*> args);

}  // namespace testing
}  // namespace velk

#endif  // VELK_TESTS_TEST_SUPPORT_H_
