#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "platform/files.h"

namespace velk {

std::FILE* OpenForReading(const char* path) {
  DWORD attributes = GetFileAttributesA(path);
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return nullptr;
  }
  return std::fopen(path, "rb");
}

std::FILE* OpenForWriting(const char* path) { return std::fopen(path, "wb"); }

bool RemoveFileAt(const char* path) { return DeleteFileA(path) != 0; }

}  // namespace velk
