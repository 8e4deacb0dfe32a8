#include "platform/console.h"

#include <cstring>

#include "platform/console_os.h"

namespace velk {
namespace {

// Large enough that a dump's output leaves in few system calls, small enough to stay in cache.
constexpr std::size_t OUTPUT_BUFFER_BYTES = 256 * 1024;

struct Stdout {
  char buffer[OUTPUT_BUFFER_BYTES];
  std::size_t used = 0;
  bool prepared = false;
  bool failed = false;
  std::string* sink = nullptr;
};

Stdout& Out() {
  static Stdout* out = new Stdout;  // never destroyed: output may be written during exit
  return *out;
}

void Send(Stdout& out, const char* data, std::size_t size) {
  if (out.sink != nullptr) {
    out.sink->append(data, size);
    return;
  }
  if (!out.prepared) {
    PrepareStdoutBytes();
    out.prepared = true;
  }
  if (!out.failed && !WriteStdoutBytes(data, size)) out.failed = true;
}

void Drain(Stdout& out) {
  if (out.used == 0) return;
  Send(out, out.buffer, out.used);
  out.used = 0;
}

void Append(Stdout& out, const char* data, std::size_t size) {
  while (size > 0) {
    if (out.used == OUTPUT_BUFFER_BYTES) Drain(out);
    std::size_t room = OUTPUT_BUFFER_BYTES - out.used;
    std::size_t n = size < room ? size : room;
    std::memcpy(out.buffer + out.used, data, n);
    out.used += n;
    data += n;
    size -= n;
  }
}

}  // namespace

void StdoutWrite(const char* data, std::size_t size) {
  Stdout& out = Out();
  while (size > 0) {
    const char* lf = static_cast<const char*>(std::memchr(data, '\n', size));
    if (lf == nullptr) {
      Append(out, data, size);
      return;
    }
    auto line = static_cast<std::size_t>(lf - data);
    Append(out, data, line);
    Append(out, "\r\n", 2);
    data += line + 1;
    size -= line + 1;
  }
}

void StdoutWriteCrLf(const char* data, std::size_t size) {
  Stdout& out = Out();
  // Copying a block this large would only delay it: what is buffered goes first, then the block.
  if (size >= OUTPUT_BUFFER_BYTES / 4) {
    Drain(out);
    Send(out, data, size);
    return;
  }
  Append(out, data, size);
}

bool StdoutFlush() {
  Stdout& out = Out();
  Drain(out);
  return !out.failed;
}

bool StdoutHealthy() { return !Out().failed; }

void SetStdoutSinkForTesting(std::string* sink) {
  Stdout& out = Out();
  Drain(out);
  out.sink = sink;
}

}  // namespace velk
