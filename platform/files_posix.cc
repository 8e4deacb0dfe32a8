#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/files.h"
#include "platform/path_bytes.h"

namespace velk {

std::FILE* OpenForReading(const char* path) {
  std::string native = ToPosixPath(path);
  int fd;
  do {
    fd = open(native.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return nullptr;
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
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

bool RemoveFileAt(const char* path) {
  std::string native = ToPosixPath(path);
  return unlink(native.c_str()) == 0;
}

}  // namespace velk
