#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "platform/files.h"
#include "platform/path_bytes.h"
#include "platform/temporary_name.h"

namespace velk {

std::FILE* OpenForReading(const char* path) {
  DWORD attributes = GetFileAttributesA(path);
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return nullptr;
  }
  // "data\NUL.BIN" is the device NUL, whatever folder is named; a device reads as empty, a serial
  // port waits for ever.  Only a file on a disk is read.
  HANDLE handle = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return nullptr;
  if (GetFileType(handle) != FILE_TYPE_DISK) {
    CloseHandle(handle);
    return nullptr;
  }
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_BINARY);
  if (fd < 0) {
    CloseHandle(handle);
    return nullptr;
  }
  std::FILE* file = _fdopen(fd, "rb");
  if (file == nullptr) _close(fd);
  return file;
}

std::FILE* OpenForWriting(const char* path) { return std::fopen(path, "wb"); }

std::FILE* CreateForWriting(const char* path, bool* existed, SystemError* error) {
  // Shared for deletion, as the temporaries below are, so that an interrupt's handler can remove
  // it while it is open; shared for reading, so that a child can read it once it is written.
  HANDLE handle = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                              CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    *error = LastSystemError();
    *existed = error->code == ERROR_FILE_EXISTS || error->code == ERROR_ALREADY_EXISTS;
    return nullptr;
  }
  *existed = false;
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
  if (fd < 0) {
    *error = LastRuntimeError();
    CloseHandle(handle);
    DeleteFileA(path);
    return nullptr;
  }
  std::FILE* file = _fdopen(fd, "wb");
  if (file == nullptr) {
    *error = LastRuntimeError();
    _close(fd);
    DeleteFileA(path);
  }
  return file;
}

bool RenameOver(const char* from, const char* to, SystemError* error) {
  // A plain rename refuses to replace an existing file on Windows; MoveFileEx replaces it.
  if (MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0) return true;
  *error = LastSystemError();
  return false;
}

namespace {

bool SameIdentity(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) {
  return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
         a.nFileIndexLow == b.nFileIndexLow;
}

// Opens no data: an existing file or directory is enough to learn which one it is.
bool FileIdentity(const char* path, BY_HANDLE_FILE_INFORMATION* info) {
  HANDLE handle = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  bool known = GetFileInformationByHandle(handle, info) != 0;
  CloseHandle(handle);
  return known;
}

}  // namespace

bool IsSameFile(const char* first, const char* second) {
  BY_HANDLE_FILE_INFORMATION a;
  BY_HANDLE_FILE_INFORMATION b;
  return FileIdentity(first, &a) && FileIdentity(second, &b) && SameIdentity(a, b);
}

bool RemoveFileAt(const char* path) { return DeleteFileA(path) != 0; }

namespace {

// Opens no data and shares everything: a file held so can still be written, read, renamed and
// deleted by anyone, the interpreter's del included.
HANDLE OpenIdentity(const char* path) {
  return CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                     OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                     nullptr);
}

bool IsGone(DWORD code) { return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND; }

}  // namespace

bool HeldFile::Hold(const char* nativePath, std::FILE* made, SystemError* error) {
  Release();
  HANDLE file = OpenIdentity(nativePath);
  if (file == INVALID_HANDLE_VALUE) {
    *error = LastSystemError();
    return false;
  }
  if (made != nullptr) {
    auto own = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(made)));
    BY_HANDLE_FILE_INFORMATION a;
    BY_HANDLE_FILE_INFORMATION b;
    if (GetFileInformationByHandle(own, &a) == 0 || GetFileInformationByHandle(file, &b) == 0 ||
        !SameIdentity(a, b)) {
      *error = SystemErrorOf(ERROR_FILE_EXISTS);
      CloseHandle(file);
      return false;
    }
  }
  handle = reinterpret_cast<std::intptr_t>(file);
  return true;
}

bool HeldFile::held() const { return handle != -1; }

bool HeldFile::RemoveIfHeld(const char* nativePath, SystemError* error) {
  if (handle == -1) return true;
  bool removed = true;
  DWORD code = 0;
  HANDLE found = OpenIdentity(nativePath);
  if (found == INVALID_HANDLE_VALUE) {
    code = GetLastError();
    // Windows refuses to open a file whose deletion waits for its handles to close: ours, once
    // the hold ends, when it is the one left at the path.
    if (code == ERROR_ACCESS_DENIED) {
      Release();
      if (GetFileAttributesA(nativePath) == INVALID_FILE_ATTRIBUTES) code = GetLastError();
    }
    removed = IsGone(code);
  } else {
    BY_HANDLE_FILE_INFORMATION own;
    BY_HANDLE_FILE_INFORMATION there;
    removed = GetFileInformationByHandle(reinterpret_cast<HANDLE>(handle), &own) != 0 &&
              GetFileInformationByHandle(found, &there) != 0;
    code = GetLastError();
    CloseHandle(found);
    if (removed && SameIdentity(own, there) && DeleteFileA(nativePath) == 0) {
      code = GetLastError();
      removed = IsGone(code);
    }
  }
  if (!removed && error != nullptr) *error = SystemErrorOf(static_cast<int>(code));
  Release();
  return removed;
}

void HeldFile::Release() {
  cleanup.Release();
  if (handle == -1) return;
  CloseHandle(reinterpret_cast<HANDLE>(handle));
  handle = -1;
}

namespace {

// The folder of path ("." when it names none) and the name in it.  A 0x5C that is the second
// byte of a double-byte character is no separator.
void SplitPath(const std::string& path, std::string* folder, std::string* name) {
  std::size_t slash = std::string::npos;
  ForEachSingleByte(path, [&](std::size_t i) {
    if (path[i] == '\\' || path[i] == '/') slash = i;
  });
  *folder = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
  *name = slash == std::string::npos ? path : path.substr(slash + 1);
}

// The path the system reaches through handle, without the "\\?\" that GetFinalPathNameByHandle
// puts before it where the plain form serves (a path shorter than MAX_PATH).  Empty when the
// system cannot tell.
std::string FinalPathOf(HANDLE handle) {
  std::string final(MAX_PATH + 16, '\0');
  DWORD length = GetFinalPathNameByHandleA(handle, &final[0], static_cast<DWORD>(final.size()),
                                           FILE_NAME_NORMALIZED);
  if (length >= final.size()) {  // too long: the length needed, its final 0 included
    final.assign(length, '\0');
    length = GetFinalPathNameByHandleA(handle, &final[0], static_cast<DWORD>(final.size()),
                                       FILE_NAME_NORMALIZED);
  }
  if (length == 0 || length >= final.size()) return "";
  final.resize(length);
  if (length < MAX_PATH) {
    if (final.compare(0, 8, "\\\\?\\UNC\\") == 0) return "\\" + final.substr(7);
    if (final.compare(0, 4, "\\\\?\\") == 0) return final.substr(4);
  }
  return final;
}

// The file a new version of path replaces: path itself when it is nothing yet, else the file
// the system reaches through it, so that a symbolic link (or a junction on its way) stays as it
// is and the file it leads to is replaced.  False for anything but a regular file: a folder, a
// device, a link to one or to nothing.
bool ResolveTarget(const std::string& path, std::string* resolved) {
  *resolved = path;
  if (GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
    // Nothing there yet, or a path that cannot be looked at, which fails later, where the
    // temporary is made (a symbolic link has attributes of its own, even one that leads
    // nowhere).  But a name its folder lists is something else: Wine shows a named pipe so.
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(path.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return true;
    FindClose(search);
    return false;
  }
  // Opens no data; a handle follows every link to the file at its end.
  HANDLE handle =
      CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info;
  bool regular = GetFileType(handle) == FILE_TYPE_DISK &&
                 GetFileInformationByHandle(handle, &info) != 0 &&
                 (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  std::string final;
  try {
    final = FinalPathOf(handle);
  } catch (...) {
    CloseHandle(handle);  // open, the file's name would outlive its removal
    throw;
  }
  CloseHandle(handle);
  if (!final.empty()) *resolved = final;
  return regular;
}

bool ProcessGone(unsigned long processId) {
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(processId));
  if (process == nullptr) return GetLastError() == ERROR_INVALID_PARAMETER;
  bool ended = WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
  CloseHandle(process);
  return ended;
}

// Removes the temporaries that writers killed half-way (or a power loss) left in folder.  A
// writer holds its temporary open, and its process number tells whether it still runs: a
// temporary is removed only when both say its writer has gone.  A process number used again by
// a later process keeps the file a while longer, never shorter; our own number in the name is
// such a reuse, unless the temporary is open here, which the open tells.
void RemoveLeftTemporaries(const std::string& folder) {
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((folder + "\\*.velk-*.tmp").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  DWORD own = GetCurrentProcessId();
  std::unique_ptr<void, decltype(&FindClose)> searching(search, &FindClose);
  do {
    unsigned long writer;
    if (!ParseTemporaryName(found.cFileName, &writer)) continue;
    if (writer != own && !ProcessGone(writer)) continue;
    // Shared with nobody, the open fails while any process has the file open; the file goes
    // when the handle is closed.
    HANDLE file =
        CreateFileA((folder + "\\" + found.cFileName).c_str(), DELETE, 0, nullptr, OPEN_EXISTING,
                    FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  } while (FindNextFileA(search, &found) != 0);
}

// Sweeps the folder a temporary of target goes into, the first time this run writes there.
void RemoveLeftTemporariesBeside(const std::string& target) {
  // Absolute, so that the same folder is known again whatever the working folder is by then.
  std::string absolute = target;
  char full[MAX_PATH];
  DWORD length = GetFullPathNameA(target.c_str(), MAX_PATH, full, nullptr);
  if (length > 0 && length < MAX_PATH) absolute.assign(full, length);
  std::string folder;
  std::string name;
  SplitPath(absolute, &folder, &name);
  SweepFolderOnce(folder, RemoveLeftTemporaries);
}

// Windows refuses to move a file over a read-only one, once the new version is written; Wine
// moves it and drops the mark.  Asked first, a read-only file keeps its contents under both, as
// it does on POSIX systems.  False with *error set for such a file.
bool MayReplace(const std::string& target, SystemError* error) {
  DWORD attributes = GetFileAttributesA(target.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_READONLY) == 0) {
    return true;
  }
  *error = SystemErrorOf(ERROR_ACCESS_DENIED);
  return false;
}

constexpr unsigned TEMPORARY_ATTEMPTS = 100;

// Creates an empty temporary beside target, under a name no file had.  Returns its handle, open
// for writing, with *created set to its path; INVALID_HANDLE_VALUE with *error set when no
// temporary can be made.
HANDLE CreateExclusiveTemporary(const std::string& target, std::string* created,
                                SystemError* error) {
  for (unsigned attempt = 0; attempt < TEMPORARY_ATTEMPTS; ++attempt) {
    // Names differ by process and by call, so runs side by side never share a temporary;
    // CREATE_NEW makes sure an existing file is never taken over.
    std::string candidate = NextTemporaryName(target, GetCurrentProcessId(), attempt);
    // Shared for deletion, so that an interrupt's handler can remove it while it is open (see
    // interrupt_cleanup.h); the name then goes when the process's handles are closed.
    HANDLE handle = CreateFileA(candidate.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr,
                                CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      DWORD code = GetLastError();
      if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS) continue;
      *error = SystemErrorOf(static_cast<int>(code));
      return INVALID_HANDLE_VALUE;
    }
    // Moved, not copied: an allocation that failed now would leave the file without a name.
    *created = std::move(candidate);
    return handle;
  }
  *error = SystemErrorOf(ERROR_FILE_EXISTS);
  return INVALID_HANDLE_VALUE;
}

}  // namespace

bool ResolveReplacementTarget(const char* path, std::string* target) {
  std::string resolved;
  if (!ResolveTarget(path, &resolved)) return false;
  // Only a link leads elsewhere; any other file keeps the spelling it was given, which command
  // lines and messages show.  Wine shows a link of the Unix side without its reparse point, so
  // a file whose final path is not its own full path is taken for one too.
  DWORD attributes = GetFileAttributesA(path);
  bool link =
      attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  if (!link && resolved != path) {
    char full[MAX_PATH];
    DWORD length = GetFullPathNameA(path, MAX_PATH, full, nullptr);
    link = length > 0 && length < MAX_PATH && _stricmp(full, resolved.c_str()) != 0;
  }
  *target = link ? resolved : std::string(path);
  return true;
}

std::string CreateTemporaryBeside(const char* targetPath, SystemError* error) {
  if (!MayReplace(targetPath, error)) return "";
  // A killed export's child may have filled one to the size of the whole text.
  RemoveLeftTemporariesBeside(targetPath);
  std::string created;
  HANDLE handle = CreateExclusiveTemporary(targetPath, &created, error);
  if (handle == INVALID_HANDLE_VALUE) return "";
  CloseHandle(handle);
  return created;
}

void StartWriteback(std::FILE* stream) {
  // Windows has no request to start writing without waiting; FlushFileBuffers waits.
  std::fflush(stream);
}

bool ReplacementFile::Open(const char* targetPath) {
  Abandon();
  refused = !ResolveTarget(targetPath, &target);
  if (refused) {
    // No call failed, yet a message about the target needs its reason.
    why = SystemError();
    why.kind = SystemErrorKind::NOT_A_FILE;
    return false;
  }
  if (!MayReplace(target, &why)) return false;
  RemoveLeftTemporariesBeside(target);
  std::string created;
  HANDLE handle = CreateExclusiveTemporary(target, &created, &why);
  if (handle == INVALID_HANDLE_VALUE) return false;
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
  if (fd < 0) {
    why = LastRuntimeError();
    CloseHandle(handle);
    DeleteFileA(created.c_str());
    return false;
  }
  file = _fdopen(fd, "wb");
  if (file == nullptr) {
    why = LastRuntimeError();
    _close(fd);
    DeleteFileA(created.c_str());
    return false;
  }
  temporary = created;
  cleanup.Watch(temporary.c_str());
  return true;
}

bool ReplacementFile::Commit() {
  if (file == nullptr) return false;
  HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
  bool written = std::ferror(file) == 0 && std::fflush(file) == 0;
  if (!written) why = LastRuntimeError();
  if (written && FlushFileBuffers(handle) == 0) {
    why = LastSystemError();
    written = false;
  }
  bool closed = std::fclose(file) == 0;
  if (written && !closed) why = LastRuntimeError();
  file = nullptr;
  // A plain rename refuses to replace an existing file on Windows; MoveFileEx replaces it, and
  // WRITE_THROUGH returns only once the move is on the disk.
  bool replaced = written && closed &&
                  MoveFileExA(temporary.c_str(), target.c_str(),
                              MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
  if (written && closed && !replaced) {
    why = LastSystemError();
    // Windows denies the move onto a folder; the folder is what the user must hear of.
    DWORD attributes = GetFileAttributesA(target.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      why.kind = SystemErrorKind::IS_FOLDER;
    }
  }
  if (!replaced) DeleteFileA(temporary.c_str());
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
    DeleteFileA(temporary.c_str());
    cleanup.Release();
    temporary.clear();
  }
}

// Windows has no name that leads to a process's own standard input: only "-" does.
bool IsOwnStandardInput(const char*) { return false; }

bool SeekToLastBytes(std::FILE* file, std::size_t most) {
  // ftell and fseek take a long, 32 bits on Windows: a text file past 2 GiB would fail them.
  struct _stati64 info;
  if (_fstati64(_fileno(file), &info) != 0) return false;
  auto keep = static_cast<__int64>(most);
  return _fseeki64(file, info.st_size > keep ? info.st_size - keep : 0, SEEK_SET) == 0;
}

std::int64_t RegularFileSize(std::FILE* file) {
  auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
  LARGE_INTEGER size;
  if (handle == INVALID_HANDLE_VALUE || GetFileType(handle) != FILE_TYPE_DISK ||
      GetFileSizeEx(handle, &size) == 0) {
    return -1;
  }
  return size.QuadPart;
}

bool CutWhileRead(std::FILE* file, std::int64_t openedSize) {
  std::int64_t size = RegularFileSize(file);
  if (size < 0 || size >= openedSize) return false;
  auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
  LARGE_INTEGER position;
  LARGE_INTEGER none{};
  return SetFilePointerEx(handle, none, &position, FILE_CURRENT) != 0 && position.QuadPart > size;
}

SystemError WhyNotReadable(const char* path) {
  SystemError error = LastRuntimeError();
  DWORD attributes = GetFileAttributesA(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    error = LastSystemError();
  } else if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    error = SystemErrorOf(0);
    error.kind = SystemErrorKind::IS_FOLDER;
  } else {
    // Asks again as OpenForReading asked: it fails through the system, not the C runtime, and
    // refuses a device (NUL, COM1) without a failed call.
    HANDLE handle = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return LastSystemError();
    if (GetFileType(handle) != FILE_TYPE_DISK) {
      error = SystemErrorOf(0);
      error.kind = SystemErrorKind::NOT_A_FILE;
    }
    CloseHandle(handle);
  }
  return error;
}

std::FILE* OpenInputForReading(const char* path, SystemError* why) {
  if (std::strcmp(path, STANDARD_INPUT_NAME) == 0 || IsOwnStandardInput(path)) {
    // Records are bytes: text mode would fold CR LF and stop at the first 0x1A.
    _setmode(_fileno(stdin), _O_BINARY);
    return stdin;
  }
  std::FILE* file = OpenForReading(path);
  if (file == nullptr && why != nullptr) *why = WhyNotReadable(path);
  return file;
}

}  // namespace velk
