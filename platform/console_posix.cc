#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "platform/console_os.h"

namespace velk {

void PrepareStdoutBytes() {
  // A reader that goes away must turn into a failed write we can report, not a silent death.
  std::signal(SIGPIPE, SIG_IGN);
}

bool WriteStdoutBytes(const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = write(STDOUT_FILENO, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace velk
