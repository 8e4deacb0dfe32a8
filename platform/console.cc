#include "platform/console.h"

#include <cstdlib>
#include <cstring>

#include "platform/console_os.h"

namespace velk {
namespace {

// Large enough that a dump's output leaves in few system calls, small enough to stay in cache.
constexpr std::size_t OUTPUT_BUFFER_BYTES = 256 * 1024;

constexpr char FORM_VARIABLE[] = "VELK_OUTPUT";

struct Stdout {
  char buffer[OUTPUT_BUFFER_BYTES];
  std::size_t used = 0;
  bool prepared = false;
  StdoutForm form = StdoutForm::BYTES;
  bool failed = false;
  std::string* sink = nullptr;
  std::string held;       // a lead byte written last, waiting for the second byte of its character
  std::string converted;  // reused for each conversion
};

Stdout& Out() {
  static Stdout* out = new Stdout;  // never destroyed: output may be written during exit
  return *out;
}

// Character set names are written in either case (LANG=ja_JP.UTF-8, CP932).
bool SameNameInAnyCase(const char* a, const char* b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (; *a != '\0' && *b != '\0'; ++a, ++b) {
    if (lower(*a) != lower(*b)) return false;
  }
  return *a == *b;
}

// The form VELK_OUTPUT asks for, else the one the system found suits standard output.
StdoutForm ChosenForm(StdoutForm suited) {
  const char* forced = std::getenv(FORM_VARIABLE);
  if (forced == nullptr) return suited;
  if (SameNameInAnyCase(forced, "cp932")) return StdoutForm::BYTES;
  // A Windows console shows wide characters whatever its code page; UTF-8 bytes would not do.
  if (SameNameInAnyCase(forced, "utf-8") && suited != StdoutForm::WIDE) return StdoutForm::UTF8;
  return suited;
}

void Prepare(Stdout& out) {
  if (out.prepared) return;
  out.form = ChosenForm(PrepareStdout());
  out.prepared = true;
}

// Hands bytes in the chosen form to the sink or the system.
void Deliver(Stdout& out, const char* data, std::size_t size) {
  if (out.sink != nullptr) {
    out.sink->append(data, size);
    return;
  }
  if (out.failed) return;
  bool written =
      out.form == StdoutForm::WIDE ? WriteStdoutWide(data, size) : WriteStdoutBytes(data, size);
  if (!written) out.failed = true;
}

// Sends text in code page 932, converted as the form needs.  A lead byte at its end is held back
// until the next text brings the second byte of its character.
void Send(Stdout& out, const char* data, std::size_t size) {
  Prepare(out);
  if (out.form == StdoutForm::BYTES) {
    Deliver(out, data, size);
    return;
  }
  out.converted.clear();
  if (!out.held.empty() && size > 0) {
    char pair[2] = {out.held[0], data[0]};
    out.held.clear();
    // The held byte either joins the next one as a character or goes out alone, as it is.
    if (ConvertCp932ToUtf8(pair, 2, out.converted) == 2) {
      ++data;
      --size;
    }
  }
  std::size_t taken = ConvertCp932ToUtf8(data, size, out.converted);
  out.held.assign(data + taken, size - taken);
  Deliver(out, out.converted.data(), out.converted.size());
}

void Drain(Stdout& out) {
  if (out.used == 0) return;
  Send(out, out.buffer, out.used);
  out.used = 0;
}

// Sends a held lead byte as it is: what came next was no second byte for it.
void ReleaseHeld(Stdout& out) {
  if (out.held.empty()) return;
  std::string lone;
  lone.swap(out.held);
  Deliver(out, lone.data(), lone.size());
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

// Calls emit(data, size) for the pieces of text with each LF turned into CR LF.
template <typename Emit>
void FoldLineFeeds(const char* data, std::size_t size, Emit emit) {
  while (size > 0) {
    const char* lf = static_cast<const char*>(std::memchr(data, '\n', size));
    if (lf == nullptr) {
      emit(data, size);
      return;
    }
    auto line = static_cast<std::size_t>(lf - data);
    emit(data, line);
    emit("\r\n", 2);
    data += line + 1;
    size -= line + 1;
  }
}

}  // namespace

void StdoutWrite(const char* data, std::size_t size) {
  Stdout& out = Out();
  FoldLineFeeds(data, size, [&out](const char* piece, std::size_t n) { Append(out, piece, n); });
}

void StdoutWriteName(std::string_view name) {
  Stdout& out = Out();
  Prepare(out);
  if (out.form == StdoutForm::BYTES || !IsUtf8Name(name)) {
    StdoutWrite(name.data(), name.size());
    return;
  }
  Drain(out);
  ReleaseHeld(out);
  FoldLineFeeds(name.data(), name.size(),
                [&out](const char* piece, std::size_t n) { Deliver(out, piece, n); });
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
  ReleaseHeld(out);
  return !out.failed;
}

bool StdoutHealthy() { return !Out().failed; }

void KeepStdoutFormFromChildren() {
  Prepare(Out());
  RemoveEnvironmentVariable(FORM_VARIABLE);
}

void SetStdoutSinkForTesting(std::string* sink, bool utf8) {
  Stdout& out = Out();
  Drain(out);
  ReleaseHeld(out);
  out.sink = sink;
  // A sink takes the form asked for; standard output again the one it suits.
  out.prepared = sink != nullptr;
  out.form = utf8 ? StdoutForm::UTF8 : StdoutForm::BYTES;
}

}  // namespace velk
