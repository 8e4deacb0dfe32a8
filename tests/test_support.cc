/*
 * Arranges files, process state and runs of velk for the tests, with separate Windows and POSIX
 * branches where the systems differ. The scoped classes change something the whole process shares
 * (current directory, environment, file size limit, output sink) in the constructor and restore or
 * clear it in the destructor, so objects of one class must not overlap except by nesting. Output
 * is captured in two ways: RunVelk points a child's descriptor 1 at a temporary file and reads it
 * after the exit, while RunHandler calls a handler in this process and collects its text through
 * the sink.
 */
#include "tests/test_support.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>

#include "gtest/gtest.h"
#include "platform/console.h"
#include "platform/path_bytes.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <direct.h>
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace velk {
namespace testing {

namespace fs = std::filesystem;

ScopedTempDir::ScopedTempDir() {
  previous = fs::current_path().string();
  std::random_device seed;
  std::mt19937_64 random(seed());
  fs::path base = fs::temp_directory_path();
  for (;;) {
    fs::path candidate = base / ("velk-test-" + std::to_string(random() % 1000000000));
    // False means a directory of that name already exists; the loop then draws another number, so
    // two runs never share a directory.
    if (fs::create_directory(candidate)) {
      dir = candidate.string();
      break;
    }
  }
  fs::current_path(dir);
}

// Leaves the directory before removing it, since Windows will not delete a process's current
// directory. The error_code overloads keep a filesystem failure from throwing out of the
// destructor.
ScopedTempDir::~ScopedTempDir() {
  std::error_code ignored;
  fs::current_path(previous, ignored);
  fs::remove_all(dir, ignored);
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << "cannot write " << path;
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

#ifdef _WIN32
// Through the narrow C runtime, which reads names in the active code page as the program does;
// std::filesystem would read "\x95\x5c" (表) otherwise.
bool FileExists(const std::string& path) {
  struct _stat info;
  return _stat(path.c_str(), &info) == 0;
}

void MakeDirectory(const std::string& path) {
  // Makes the parents from the left: for "a\b\c" first "a", then "a\b", and the whole path after
  // the loop. Results are ignored, so parents that already exist do no harm.
  ForEachSingleByte(path, [&](std::size_t i) {
    if (i > 0 && (path[i] == '\\' || path[i] == '/')) _mkdir(path.substr(0, i).c_str());
  });
  _mkdir(path.c_str());
}
#else
bool FileExists(const std::string& path) { return fs::exists(path); }

void MakeDirectory(const std::string& path) { fs::create_directories(path); }
#endif

RecordDescriptor MakeDescriptor(int bits, std::initializer_list<int> codes) {
  RecordDescriptor d{};
  SetRecordBits(d, bits);
  // Field codes start at index 2; the entries after the last code stay 0 from the initialization,
  // which provides the terminator.
  std::size_t i = 2;
  for (int c : codes) d[i++] = static_cast<std::uint8_t>(c);
  return d;
}

std::string Crlf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

#ifdef _WIN32
namespace {

// _spawnv joins the arguments with blanks into one command line, which the child's C runtime
// splits again: 2n backslashes before a quote stand for n, 2n + 1 for n and a literal quote, and
// other backslashes for themselves.  Arguments without blanks or quotes go as they are, so a
// Shift-JIS trail byte 0x5C is never taken for one of those backslashes.
std::string QuoteForCommandLine(const std::string& arg) {
  // An empty argument must be quoted too, or it would vanish from the joined command line.
  if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) return arg;
  std::string out = "\"";
  std::size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are held back until the next character shows what they mean. One backslash
    // before a quote becomes three and the quote; one before a letter stays one.
    out.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
    backslashes = 0;
    out.push_back(c);
  }
  out.append(2 * backslashes, '\\');
  out.push_back('"');
  return out;
}

}  // namespace
#endif

#ifdef _WIN32
// Wine's ntdll exports its version; Windows' does not.
bool RunningUnderWine() {
  HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}
#else
bool RunningUnderWine() { return false; }
#endif

bool MakePipe(int ends[2]) {
#ifdef _WIN32
  return _pipe(ends, 4096, _O_BINARY) == 0;
#else
  return pipe(ends) == 0;
#endif
}

#ifdef _WIN32
// Sets nothing, so applied stays false and active() tells the test that there is no limit.
ScopedFileSizeLimit::ScopedFileSizeLimit(long long) {}
ScopedFileSizeLimit::~ScopedFileSizeLimit() {}
#else
ScopedFileSizeLimit::ScopedFileSizeLimit(long long bytes) {
  struct rlimit limit;
  if (getrlimit(RLIMIT_FSIZE, &limit) != 0) return;
  previousLimit = static_cast<long long>(limit.rlim_cur);
  // Past the limit the system sends SIGXFSZ, which would end the test run; ignored, the write
  // fails with EFBIG instead.
  previousHandler = signal(SIGXFSZ, SIG_IGN);
  // Only the soft limit changes, because an unprivileged process may raise that again up to the
  // hard limit. Children started meanwhile inherit both the limit and the ignored signal.
  limit.rlim_cur = static_cast<rlim_t>(bytes);
  applied = setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

// Lifts the limit before SIGXFSZ gets its old handler back, so the signal stays ignored for as
// long as the limit holds.
ScopedFileSizeLimit::~ScopedFileSizeLimit() {
  if (!applied) return;
  struct rlimit limit;
  getrlimit(RLIMIT_FSIZE, &limit);
  limit.rlim_cur = static_cast<rlim_t>(previousLimit);
  setrlimit(RLIMIT_FSIZE, &limit);
  signal(SIGXFSZ, previousHandler);
}
#endif

// Captures into a file rather than a pipe, so the child cannot block on a full pipe while this
// process waits for it to end.
RunResult RunVelk(const std::vector<std::string>& args) {
  RunResult result{-1, ""};
  std::string outPath =
      (fs::temp_directory_path() / ("velk-out-" + std::to_string(std::random_device{}()) + ".bin"))
          .string();
#ifdef _WIN32
  std::vector<std::string> quoted;
  quoted.push_back(QuoteForCommandLine(VELK_EXE));
  for (const std::string& arg : args) quoted.push_back(QuoteForCommandLine(arg));
  // Pointers are taken only once quoted is complete, since a later push_back could move the
  // strings they point into.
  std::vector<const char*> argv;
  for (const std::string& q : quoted) argv.push_back(q.c_str());
  argv.push_back(nullptr);
  std::fflush(stdout);
  // The child inherits descriptor 1, so this process's own is replaced for the length of the call
  // and then put back from saved.
  int saved = _dup(1);
  int fd = _open(outPath.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, 0600);
  _dup2(fd, 1);
  _close(fd);
  intptr_t status = _spawnv(_P_WAIT, VELK_EXE, argv.data());
  _dup2(saved, 1);
  _close(saved);
  result.status = static_cast<int>(status);
#else
  std::vector<char*> argv;
  std::string exe = VELK_EXE;
  argv.push_back(exe.data());
  std::vector<std::string> copies(args);
  for (std::string& arg : copies) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::fflush(stdout);
  pid_t pid = fork();
  if (pid == 0) {
    int fd = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) _exit(126);
    dup2(fd, 1);
    close(fd);
    execv(exe.c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  // A failed fork or a child ended by a signal leaves the status at -1.
  if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
    result.status = WEXITSTATUS(status);
  }
#endif
  result.output = ReadBytes(outPath);
  std::error_code ignored;
  fs::remove(outPath, ignored);
  return result;
}

std::string VelkPathForCommandLine() { return fs::path(VELK_EXE).make_preferred().string(); }

#ifdef _WIN32
long RunTestInNewConsole(const std::string& test, const char* variable, const char* value) {
  char self[MAX_PATH];
  if (GetModuleFileNameA(nullptr, self, MAX_PATH) == 0) return -1;
  std::string line = std::string("\"") + self + "\" --gtest_filter=" + test;
  // The child copies this process's environment when it is created, so the variable is needed only
  // around CreateProcessA and is removed straight after.
  SetEnvironmentVariableA(variable, value);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION child{};
  BOOL started = CreateProcessA(nullptr, &line[0], nullptr, nullptr, FALSE, CREATE_NEW_CONSOLE,
                                nullptr, nullptr, &startup, &child);
  SetEnvironmentVariableA(variable, nullptr);
  if (!started) return -1;
  WaitForSingleObject(child.hProcess, INFINITE);
  DWORD status = 0;
  GetExitCodeProcess(child.hProcess, &status);
  CloseHandle(child.hThread);
  CloseHandle(child.hProcess);
  return static_cast<long>(status);
}
#endif

namespace {

// A null value removes the variable. On Windows an empty value removes it as well.
void SetEnvironmentVariableTo(const std::string& name, const std::string* value) {
#ifdef _WIN32
  // _putenv_s keeps the C runtime's copy and the process environment, which children get, alike.
  _putenv_s(name.c_str(), value != nullptr ? value->c_str() : "");
#else
  if (value != nullptr) {
    setenv(name.c_str(), value->c_str(), 1);
  } else {
    unsetenv(name.c_str());
  }
#endif
}

}  // namespace

ScopedEnvironmentVariable::ScopedEnvironmentVariable(const std::string& name,
                                                     const std::string& value)
    : variable(name) {
  const char* old = std::getenv(name.c_str());
  wasSet = old != nullptr;
  // Copied before the change below, which may invalidate the pointer from getenv. wasSet tells an
  // empty old value from none.
  if (wasSet) previous = old;
  SetEnvironmentVariableTo(variable, &value);
}

ScopedEnvironmentVariable::~ScopedEnvironmentVariable() {
  SetEnvironmentVariableTo(variable, wasSet ? &previous : nullptr);
}

// Use one object at a time: the destructor clears the sink rather than bringing back an earlier
// one.
CapturedStdout::CapturedStdout() { SetStdoutSinkForTesting(&sink); }

CapturedStdout::~CapturedStdout() { SetStdoutSinkForTesting(nullptr); }

// Returns the sink itself, not a copy, so the reference ends with the object and its text can
// still grow.
const std::string& CapturedStdout::text() {
  StdoutFlush();
  return sink;
}

HandlerRun RunHandler(int (*handler)(int count, const char* const* args), const char* word,
                      std::vector<const char*> args) {
  args.insert(args.begin(), word);
  // Counted before the closing null is added: a word with two arguments gives 3, and args[3] is
  // null.
  int count = static_cast<int>(args.size());
  args.push_back(nullptr);
  CapturedStdout out;
  int status = handler(count, args.data());
  return {status, out.text()};
}

}  // namespace testing
}  // namespace velk
