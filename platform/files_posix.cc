#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/files.h"
#include "platform/path_bytes.h"

namespace velk {

std::FILE* OpenForReading(const char* path) {
  std::string native = ToPosixPath(path);
  int fd;
  // Without O_NONBLOCK, opening a named pipe would wait for a writer, perhaps for ever, before
  // the check below could refuse it.  Regular files ignore the flag; it is cleared all the same.
  do {
    fd = open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return nullptr;
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    close(fd);
    return nullptr;
  }
  std::FILE* file = fdopen(fd, "rb");
  if (file == nullptr) close(fd);
  return file;
}

std::FILE* OpenForWriting(const char* path) {
  std::string native = ToPosixPath(path);
  return std::fopen(native.c_str(), "wb");
}

bool IsSameFile(const char* first, const char* second) {
  struct stat a;
  struct stat b;
  return stat(ToPosixPath(first).c_str(), &a) == 0 && stat(ToPosixPath(second).c_str(), &b) == 0 &&
         a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool RemoveFileAt(const char* path) {
  std::string native = ToPosixPath(path);
  return unlink(native.c_str()) == 0;
}

namespace {

// Names differ by process and by call, so runs side by side never share a temporary; O_EXCL
// makes sure an existing file is never taken over.
std::string TemporaryNameFor(const std::string& target, unsigned attempt) {
  static unsigned serial = 0;
  return target + ".velk-" + std::to_string(getpid()) + "-" + std::to_string(serial++) + "-" +
         std::to_string(attempt) + ".tmp";
}

constexpr unsigned TEMPORARY_ATTEMPTS = 100;

}  // namespace

void StartWriteback(std::FILE* stream) {
  if (std::fflush(stream) != 0) return;
#if defined(__linux__)
  sync_file_range(fileno(stream), 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
}

bool ReplacementFile::Open(const char* targetPath) {
  Abandon();
  target = ToPosixPath(targetPath);
  // A file that may not be written keeps its contents, as it would on Windows, where nothing
  // replaces a read-only file.
  if (access(target.c_str(), F_OK) == 0 && access(target.c_str(), W_OK) != 0) {
    why = LastSystemError();
    return false;
  }
  for (unsigned attempt = 0; attempt < TEMPORARY_ATTEMPTS; ++attempt) {
    std::string candidate = TemporaryNameFor(target, attempt);
    int fd = open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST || errno == EINTR) continue;
      why = LastSystemError();
      return false;
    }
    // The new version keeps the permissions of the file it replaces.
    struct stat info;
    if (stat(target.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
      fchmod(fd, info.st_mode & 07777);
    }
    file = fdopen(fd, "wb");
    if (file == nullptr) {
      why = LastSystemError();
      close(fd);
      unlink(candidate.c_str());
      return false;
    }
    temporary = candidate;
    cleanup.Watch(temporary.c_str());
    return true;
  }
  why = SystemErrorOf(EEXIST);
  return false;
}

bool ReplacementFile::Commit() {
  if (file == nullptr) return false;
  bool written = std::ferror(file) == 0 && std::fflush(file) == 0 && fsync(fileno(file)) == 0;
  if (!written) why = LastSystemError();
  bool closed = std::fclose(file) == 0;
  if (written && !closed) why = LastSystemError();
  file = nullptr;
  bool replaced = written && closed && rename(temporary.c_str(), target.c_str()) == 0;
  if (written && closed && !replaced) why = LastSystemError();
  if (!replaced) unlink(temporary.c_str());
  cleanup.Release();
  temporary.clear();
  return replaced;
}

void ReplacementFile::Abandon() {
  if (file != nullptr) {
    std::fclose(file);
    file = nullptr;
  }
  if (!temporary.empty()) {
    unlink(temporary.c_str());
    cleanup.Release();
    temporary.clear();
  }
}

namespace {

// stat opens nothing, so a named pipe that is not ours cannot make this wait.  A regular file is
// read by its own path even when it is also standard input: its own stream starts at its start.
bool IsOwnStandardInput(const char* path) {
  struct stat named;
  struct stat input;
  return stat(ToPosixPath(path).c_str(), &named) == 0 && !S_ISREG(named.st_mode) &&
         fstat(STDIN_FILENO, &input) == 0 && named.st_dev == input.st_dev &&
         named.st_ino == input.st_ino;
}

}  // namespace

SystemError WhyNotReadable(const char* path) {
  SystemError error = LastRuntimeError();
  struct stat info;
  if (stat(ToPosixPath(path).c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
    error = SystemErrorOf(S_ISDIR(info.st_mode) ? EISDIR : 0);
    if (!S_ISDIR(info.st_mode)) error.kind = SystemErrorKind::NOT_A_FILE;
  }
  return error;
}

std::FILE* OpenInputForReading(const char* path, SystemError* why) {
  if (std::strcmp(path, STANDARD_INPUT_NAME) == 0 || IsOwnStandardInput(path)) return stdin;
  std::FILE* file = OpenForReading(path);
  if (file == nullptr && why != nullptr) *why = WhyNotReadable(path);
  return file;
}

}  // namespace velk
