// Files by path.  Paths are byte strings with '\' as the separator, as the program's users write
// them on Windows; on POSIX systems they are translated (see path_bytes.h).  Record and
// descriptor files are plain bytes; text files are read through TextReader (text_reader.h) or,
// many lines at a time, LineBlockReader (line_block_reader.h).

#ifndef VELK_PLATFORM_FILES_H_
#define VELK_PLATFORM_FILES_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/interrupt_cleanup.h"
#include "platform/system_error.h"

namespace velk {

// Opens an existing regular file for reading bytes.  Returns null when it cannot be opened or
// is not a regular file (a directory reads as an error on some systems, as empty on others).
std::FILE* OpenForReading(const char* path);

// The name that stands for standard input where a command reads an input.
constexpr char STANDARD_INPUT_NAME[] = "-";

// Opens an input the user names for reading bytes: "-" is standard input (in binary mode on
// Windows), and so is a path that leads to this process's own standard input (/dev/stdin,
// /dev/fd/0 on POSIX), whatever it is: a pipe, a terminal.  Anything else is opened as
// OpenForReading opens it, so a named pipe or a device given by its path is still refused.
// Returns the same stream, stdin, every time standard input is asked for; it is closed like any
// other.  Returns null when the input cannot be read, and then, when why is not null, sets *why
// to the reason.
std::FILE* OpenInputForReading(const char* path, SystemError* why = nullptr);

// True when path leads to this process's own standard input, which is no regular file (a pipe, a
// terminal, the null device): the path that OpenInputForReading reads as standard input.  Never
// on Windows, where only "-" names it.
bool IsOwnStandardInput(const char* path);

// Why path could not be opened for reading, asked right after the open failed (OpenForReading,
// or a reader that opens files the same way): the system's reason, or that the path is there
// but a folder or no regular file, which is refused without a failed call.
SystemError WhyNotReadable(const char* path);

// The size of file as it is now, or -1 for a stream that is no regular file (a pipe, a terminal)
// and when its size cannot be learnt.  Taken before the first read, it is what CutWhileRead
// holds the file against.
std::int64_t RegularFileSize(std::FILE* file);

// True when file, a regular file of openedSize bytes (RegularFileSize) before it was read, is now
// shorter than that and than what has been read of it: it was cut while it was read (a log
// truncated, a file saved over in place), and what was read is neither the file as it was nor as
// it is.  False for a stream that is no regular file and when the file's size or position cannot
// be learnt.  A file that grew is no fault: what was read is the file as it was at some moment.
// Nor is one that holds more than its size says, as those of /proc do (they say 0).
bool CutWhileRead(std::FILE* file, std::int64_t openedSize);

// The failure CutWhileRead finds, as a reason for messages.
inline SystemError CutWhileReadError() {
  SystemError error;
  error.kind = SystemErrorKind::CUT_WHILE_READ;
  return error;
}

// Moves file, open for reading, to most bytes before its end, or to its start when it is shorter,
// however long the file: past 4 GiB too.  Returns false when its size cannot be learnt or the
// move fails.
bool SeekToLastBytes(std::FILE* file, std::size_t most);

// Creates or truncates path for writing bytes.  Returns null when that fails.
std::FILE* OpenForWriting(const char* path);

// Writes size bytes of data to file and closes it, whatever happens.  Returns false with *error
// set when any of them did not reach the system: a full disk, a device that takes nothing.
bool WriteAndClose(std::FILE* file, const void* data, std::size_t size, SystemError* error);

// Creates path for writing bytes, only where nothing of that name exists yet: a file that is
// there already is never opened.  Returns null when that fails, with *existed telling whether
// something was in the way and *error why it failed.
std::FILE* CreateForWriting(const char* path, bool* existed, SystemError* error);

// The file that a new version of path replaces, as ReplacementFile decides it: path itself, spelt
// as given, when it is a regular file or nothing yet; the regular file it leads to when it is a
// symbolic link, so that the link stays a link.  Returns false for anything else: a folder, a
// device, a named pipe, a link to one or to nothing, which a new version must not replace.
bool ResolveReplacementTarget(const char* path, std::string* target);

// Creates a new, empty, uniquely named file beside targetPath (named as ReplacementFile names its
// temporaries, with the target's permissions where it exists, the folder swept first as Open
// sweeps it), closed again, for another process to write.  Returns its path, spelt as targetPath
// is, or an empty string with *error set when it cannot be created or targetPath is a file that
// may not be written (a read-only file is never replaced).
std::string CreateTemporaryBeside(const char* targetPath, SystemError* error);

// Renames the file from to the path to, replacing a file there.  Returns false with *error set
// when that fails; both are then as they were.
bool RenameOver(const char* from, const char* to, SystemError* error);

// True when both paths name one existing file, however they spell it (another directory
// name for the same directory, a link, another letter case where the system ignores it).
bool IsSameFile(const char* first, const char* second);

// Removes the file at path.  Returns false when there was none or it could not be removed.
bool RemoveFileAt(const char* path);

// A file this process has made, held open from then on so that its identity (device and file
// number on POSIX systems, volume and file index on Windows) stays its own: while it is held, no
// other file can take that identity, not even one made under its name once it is deleted, as
// file systems reuse the numbers of deleted files at once.  For a file under a fixed name that
// another run may make again as soon as this one's is gone ("tmp.bin"), which this run must then
// never remove.  The hold opens no data and shares everything: the file can still be written,
// read, deleted and renamed by anyone.  On Windows a file deleted while held keeps its name until
// the hold ends, and nothing new can be made under that name meanwhile.
class HeldFile {
 public:
  HeldFile() = default;
  ~HeldFile() { Release(); }
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;

  // Holds, in place of what this held, the file at nativePath (the path as the system opens it,
  // PathAsOpened), or when made is not null the file that stream has open, made just now at
  // nativePath: a file made under that name since is never taken for it.  Returns false with
  // *error set when the file cannot be held (no descriptor left, nothing at nativePath, or on
  // Windows another file there than made's).
  bool Hold(const char* nativePath, std::FILE* made, SystemError* error);

  bool held() const;

  // Has the held file removed if the process is interrupted (see interrupt_cleanup.h) while it is
  // held and still at path (a program path: the path Hold was given, as the user spells it).
  // Only that very file is removed: not one made under its name since.
  void RemoveOnInterrupt(const char* path) { cleanup.Watch(path, handle); }

  // Removes the file at nativePath when it is the held one, then lets it go; a path that leads to
  // no file or to another file is left as it is.  Allocates nothing when error is null, so that it
  // may run while the stack unwinds from a failed allocation.  Returns false, with *error set
  // when error is not null, when the held file is still there and could not be removed, or when
  // what is at nativePath cannot be told.  Returns true when nothing is held.
  bool RemoveIfHeld(const char* nativePath, SystemError* error);

  // Lets the file go without removing it.
  void Release();

 private:
  std::intptr_t handle = NO_HELD_HANDLE;  // the system's descriptor or handle
  // Released before the handle is closed: a file made later may be given the identity.
  InterruptCleanup cleanup;
};

// Hands what stream holds over to the system and asks it to start writing the file to the disk
// now, without waiting: a long file written in one go then leaves little to wait for when it is
// flushed to the disk at its end.  Where the system has no such request, only hands it over.
// An error stays on the stream for its writer to see.
void StartWriteback(std::FILE* stream);

// A new version of a file, written under a temporary name in the file's directory and put in
// its place only once complete, so that the file is at every moment either its previous self
// or the whole new version.  Nothing of the temporary is left behind unless Commit succeeds, nor
// when the process is interrupted (see interrupt_cleanup.h).
class ReplacementFile {
 public:
  ReplacementFile() = default;
  ~ReplacementFile() { Abandon(); }
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;

  // Creates a new, uniquely named temporary file beside targetPath, which need not exist yet.
  // When targetPath is a symbolic link to a regular file, that file is the one replaced (the
  // temporary goes beside it, and the link stays).  The first time a run writes into a folder,
  // first removes the temporaries that earlier runs, killed or cut off by a power loss, left in
  // it, of whatever file; never one whose writer still runs.  Returns false when the temporary
  // cannot be made (a missing or read-only directory, a read-only file), and when targetPath is
  // something other than a regular file, or a link to one: a folder, a device, a named pipe, a
  // link to any of them or to nothing.  Those are left as they are, and targetRefused() tells
  // this case apart.
  bool Open(const char* targetPath);

  // True when the last Open failed because targetPath is not a regular file or a link to one.
  bool targetRefused() const { return refused; }

  // The stream the new contents go to; null unless Open succeeded and nothing ended it since.
  std::FILE* stream() const { return file; }

  // Why Open or Commit failed, the last time one of them did.
  const SystemError& failure() const { return why; }

  // Flushes the temporary to the disk, closes it and renames it over the target (on POSIX
  // systems the folder too, so that the rename outlives a power loss).  Returns false
  // when any write or step failed; the temporary is then removed and the target left as it was.
  bool Commit();

  // Closes and removes the temporary; the target stays as it was.  Does nothing when there is
  // no temporary.
  void Abandon();

 private:
  std::string target;  // native paths
  std::string temporary;
  std::FILE* file = nullptr;
  InterruptCleanup cleanup;  // of the temporary
  SystemError why;
  bool refused = false;
};

}  // namespace velk

#endif  // VELK_PLATFORM_FILES_H_
