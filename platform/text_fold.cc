#include "platform/text_fold.h"

#include <cstring>

namespace velk {

bool SkipByteOrderMark(std::FILE* file) {
  char first[UTF8_BYTE_ORDER_MARK_BYTES];
  std::size_t got = std::fread(first, 1, sizeof first, file);
  if (got == sizeof first && std::memcmp(first, UTF8_BYTE_ORDER_MARK, sizeof first) == 0) {
    return true;
  }
  if (std::ferror(file)) return false;
  // Text files are regular files (files.h), so the bytes just read can be read again.
  std::clearerr(file);
  return std::fseek(file, 0, SEEK_SET) == 0;
}

}  // namespace velk
