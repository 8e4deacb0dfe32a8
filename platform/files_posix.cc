#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "platform/files.h"
#include "platform/path_bytes.h"
#include "platform/temporary_name.h"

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

std::FILE* CreateForWriting(const char* path, bool* existed, SystemError* error) {
  std::string native = ToPosixPath(path);
  int fd;
  do {
    fd = open(native.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    *existed = errno == EEXIST;
    *error = LastSystemError();
    return nullptr;
  }
  *existed = false;
  std::FILE* file = fdopen(fd, "wb");
  if (file == nullptr) {
    *error = LastSystemError();
    close(fd);
    unlink(native.c_str());
  }
  return file;
}

bool RenameOver(const char* from, const char* to, SystemError* error) {
  if (rename(ToPosixPath(from).c_str(), ToPosixPath(to).c_str()) == 0) return true;
  *error = LastSystemError();
  return false;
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

bool HeldFile::Hold(const char* nativePath, std::FILE* made, SystemError* error) {
  Release();
  int fd;
  if (made != nullptr) {
    fd = fcntl(fileno(made), F_DUPFD_CLOEXEC, 0);
  } else {
    // O_PATH needs no permission to read the file, which a temporary of a write-only file lacks.
#ifdef O_PATH
    fd = open(nativePath, O_PATH | O_NOFOLLOW | O_CLOEXEC);
#else
    fd = open(nativePath, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
#endif
  }
  if (fd < 0) {
    *error = LastSystemError();
    return false;
  }
  handle = fd;
  return true;
}

bool HeldFile::held() const { return handle >= 0; }

bool HeldFile::RemoveIfHeld(const char* nativePath, SystemError* error) {
  if (handle < 0) return true;
  struct stat own;
  struct stat found;
  bool removed = fstat(static_cast<int>(handle), &own) == 0;
  if (removed && lstat(nativePath, &found) != 0) {
    removed = errno == ENOENT;  // gone, as it should be
  } else if (removed && found.st_dev == own.st_dev && found.st_ino == own.st_ino) {
    removed = unlink(nativePath) == 0 || errno == ENOENT;
  }
  if (!removed && error != nullptr) *error = LastSystemError();
  Release();
  return removed;
}

void HeldFile::Release() {
  cleanup.Release();
  if (handle < 0) return;
  close(static_cast<int>(handle));
  handle = -1;
}

namespace {

// The folder of path ("." when it names none) and the name in it.
void SplitPath(const std::string& path, std::string* folder, std::string* name) {
  std::size_t slash = path.rfind('/');
  *folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  *name = slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file a new version of path replaces: path itself when it is a regular file or nothing
// yet, the regular file it leads to when it is a symbolic link, so that the link stays a link.
// False for anything else: a folder, a device, a named pipe, a link to one or to nothing.
bool ResolveTarget(const std::string& path, std::string* resolved) {
  *resolved = path;
  struct stat info;
  // A path that cannot be looked at fails later, where the temporary is made.
  if (lstat(path.c_str(), &info) != 0 || S_ISREG(info.st_mode)) return true;
  if (!S_ISLNK(info.st_mode)) return false;
  char* real = realpath(path.c_str(), nullptr);
  if (real == nullptr) return false;
  *resolved = real;
  std::free(real);
  return stat(resolved->c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool ProcessGone(unsigned long processId) {
  return kill(static_cast<pid_t>(processId), 0) != 0 && errno == ESRCH;
}

// Removes the temporaries that writers killed half-way (or a power loss) left in folder.  A
// writer holds a lock on its temporary as long as it has it open, and its process number tells
// whether it still runs: a temporary is removed only when both say its writer has gone.  A
// process number used again by a later process keeps the file a while longer, never shorter;
// our own number in the name is such a reuse, unless the temporary is open here, which its lock
// tells.  The number alone would not do for a writer on another machine sharing the folder.
void RemoveLeftTemporaries(const std::string& folder) {
  DIR* listing = opendir(folder.c_str());
  if (listing == nullptr) return;
  auto own = static_cast<unsigned long>(getpid());
  while (const dirent* entry = readdir(listing)) {
    unsigned long writer;
    if (!ParseTemporaryName(entry->d_name, &writer)) continue;
    if (writer != own && !ProcessGone(writer)) continue;
    std::string path = folder + "/" + entry->d_name;
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat info;
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0) {
      unlink(path.c_str());
    }
    close(fd);
  }
  closedir(listing);
}

// Sweeps the folder a temporary of target goes into, the first time this run writes there.
void RemoveLeftTemporariesBeside(const std::string& target) {
  // Absolute, so that the same folder is known again whatever the working folder is by then.
  std::string absolute = target;
  if (target[0] != '/') {
    std::unique_ptr<char, decltype(&std::free)> working(getcwd(nullptr, 0), &std::free);
    if (working != nullptr) absolute = std::string(working.get()) + "/" + target;
  }
  std::string folder;
  std::string name;
  SplitPath(absolute, &folder, &name);
  SweepFolderOnce(folder, RemoveLeftTemporaries);
}

// A rename is on the disk only once its folder is: until then a power loss may bring back the
// old version.  The new version is in place whatever this says, so a failure is not reported.
void SyncFolderOf(const std::string& path) {
  std::string folder;
  std::string name;
  SplitPath(path, &folder, &name);
  int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

constexpr unsigned TEMPORARY_ATTEMPTS = 100;

// Creates an empty temporary beside target (a native path), under a name no file had, with the
// permissions of target where it is a regular file.  Returns its descriptor, open for writing,
// with *created set to its path; -1 with *error set when no temporary can be made.
int CreateExclusiveTemporary(const std::string& target, std::string* created, SystemError* error) {
  for (unsigned attempt = 0; attempt < TEMPORARY_ATTEMPTS; ++attempt) {
    // Names differ by process and by call, so runs side by side never share a temporary;
    // O_EXCL makes sure an existing file is never taken over.
    std::string candidate =
        NextTemporaryName(target, static_cast<unsigned long>(getpid()), attempt);
    int fd = open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST || errno == EINTR) continue;
      *error = LastSystemError();
      return -1;
    }
    // The new version keeps the permissions of the file it replaces.
    struct stat info;
    if (stat(target.c_str(), &info) == 0 && S_ISREG(info.st_mode)) fchmod(fd, info.st_mode & 07777);
    // Moved, not copied: an allocation that failed now would leave the file without a name.
    *created = std::move(candidate);
    return fd;
  }
  *error = SystemErrorOf(EEXIST);
  return -1;
}

// A file that may not be written keeps its contents, as it does on Windows, where nothing
// replaces a read-only file.  False with *error set for such a file.
bool MayReplace(const std::string& target, SystemError* error) {
  if (access(target.c_str(), F_OK) != 0 || access(target.c_str(), W_OK) == 0) return true;
  *error = LastSystemError();
  return false;
}

}  // namespace

bool ResolveReplacementTarget(const char* path, std::string* target) {
  std::string native = ToPosixPath(path);
  std::string resolved;
  if (!ResolveTarget(native, &resolved)) return false;
  *target = resolved == native ? std::string(path) : resolved;
  return true;
}

std::string CreateTemporaryBeside(const char* targetPath, SystemError* error) {
  std::string native = ToPosixPath(targetPath);
  if (!MayReplace(native, error)) return "";
  // A killed export's child may have filled one to the size of the whole text.
  RemoveLeftTemporariesBeside(native);
  std::string created;
  int fd = CreateExclusiveTemporary(native, &created, error);
  if (fd < 0) return "";
  close(fd);
  try {
    return targetPath + created.substr(native.size());
  } catch (...) {
    unlink(created.c_str());  // a file whose name the caller never learns is nobody's to remove
    throw;
  }
}

void StartWriteback(std::FILE* stream) {
  if (std::fflush(stream) != 0) return;
#if defined(__linux__)
  sync_file_range(fileno(stream), 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
}

bool ReplacementFile::Open(const char* targetPath) {
  Abandon();
  refused = !ResolveTarget(ToPosixPath(targetPath), &target);
  if (refused) {
    // No call failed, yet a message about the target needs its reason.
    why = SystemError();
    why.kind = SystemErrorKind::NOT_A_FILE;
    return false;
  }
  if (!MayReplace(target, &why)) return false;
  RemoveLeftTemporariesBeside(target);
  std::string created;
  int fd = CreateExclusiveTemporary(target, &created, &why);
  if (fd < 0) return false;
  // Held until the temporary is closed: a later run leaves a temporary with a lock alone.
  flock(fd, LOCK_EX | LOCK_NB);
  file = fdopen(fd, "wb");
  if (file == nullptr) {
    why = LastSystemError();
    close(fd);
    unlink(created.c_str());
    return false;
  }
  temporary = created;
  cleanup.Watch(temporary.c_str());
  return true;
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
  if (replaced) SyncFolderOf(target);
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

// stat opens nothing, so a named pipe that is not ours cannot make this wait.  A regular file is
// read by its own path even when it is also standard input: its own stream starts at its start.
bool IsOwnStandardInput(const char* path) {
  struct stat named;
  struct stat input;
  return stat(ToPosixPath(path).c_str(), &named) == 0 && !S_ISREG(named.st_mode) &&
         fstat(STDIN_FILENO, &input) == 0 && named.st_dev == input.st_dev &&
         named.st_ino == input.st_ino;
}

bool SeekToLastBytes(std::FILE* file, std::size_t most) {
  struct stat info;
  if (fstat(fileno(file), &info) != 0) return false;
  auto keep = static_cast<off_t>(most);
  return fseeko(file, info.st_size > keep ? info.st_size - keep : 0, SEEK_SET) == 0;
}

std::int64_t RegularFileSize(std::FILE* file) {
  int fd = fileno(file);
  struct stat info;
  if (fd < 0 || fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return -1;
  return static_cast<std::int64_t>(info.st_size);
}

bool CutWhileRead(std::FILE* file, std::int64_t openedSize) {
  std::int64_t size = RegularFileSize(file);
  if (size < 0 || size >= openedSize) return false;
  return static_cast<std::int64_t>(lseek(fileno(file), 0, SEEK_CUR)) > size;
}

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
