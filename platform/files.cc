#include "platform/files.h"

namespace velk {

bool WriteAndClose(std::FILE* file, const void* data, std::size_t size, SystemError* error) {
  // Flushed before it is closed: the C runtime under Wine reports a last write that failed (a
  // full disk) to fflush alone, and its fclose returns 0 all the same.
  bool written = std::fwrite(data, 1, size, file) == size && std::fflush(file) == 0;
  if (!written) *error = LastRuntimeError();
  if (std::fclose(file) != 0 && written) {
    *error = LastRuntimeError();
    written = false;
  }
  return written;
}

}  // namespace velk
