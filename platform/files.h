// Files by path.  Paths are byte strings with '\' as the separator, as the program's users write
// them on Windows; on POSIX systems they are translated (see path_bytes.h).  Record and
// descriptor files are plain bytes; text files are read through TextReader (text_reader.h).

#ifndef VELK_PLATFORM_FILES_H_
#define VELK_PLATFORM_FILES_H_

#include <cstdio>

namespace velk {

// Opens an existing regular file for reading bytes.  Returns null when it cannot be opened or
// is not a regular file (a directory reads as an error on some systems, as empty on others).
std::FILE* OpenForReading(const char* path);

// Creates or truncates path for writing bytes.  Returns null when that fails.
std::FILE* OpenForWriting(const char* path);

// Removes the file at path.  Returns false when there was none or it could not be removed.
bool RemoveFileAt(const char* path);

}  // namespace velk

#endif  // VELK_PLATFORM_FILES_H_
