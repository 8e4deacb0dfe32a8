#include <fcntl.h>
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include "platform/console.h"
#include "platform/console_os.h"
#include "platform/path_bytes.h"

namespace velk {
namespace {

// The character set of the user's locale as LC_ALL, LC_CTYPE and LANG choose it, read without
// setlocale so that nothing else the program does (the C library's character classes, strerror)
// changes with it.
bool LocaleIsUtf8() {
  locale_t locale = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
  if (locale == static_cast<locale_t>(0)) return false;
  const char* codeset = nl_langinfo_l(CODESET, locale);
  bool utf8 =
      codeset != nullptr && (strcasecmp(codeset, "UTF-8") == 0 || strcasecmp(codeset, "UTF8") == 0);
  freelocale(locale);
  return utf8;
}

// glibc's CP932 is code page 932 as Windows has it; its SHIFT_JIS reads 0x5C as the yen sign and
// 0x7E as the overline, which would change every backslash of a path.  Opened on first use and
// kept for the life of the process.
iconv_t Cp932Converter() {
  static iconv_t converter = iconv_open("UTF-8", "CP932");
  return converter;
}

// Reading a descriptor opened only for writing fails with EBADF, as reading a closed one does,
// and so does writing one opened only for reading.
constexpr int STAND_IN_MODES[] = {O_WRONLY, O_RDONLY, O_RDONLY};
constexpr char STAND_IN_PATH[] = "/dev/null";

}  // namespace

void ReserveClosedStandardStreams() {
  for (int fd = 0; fd < 3; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor is the one just found closed: those below it are open.
    int standIn = open(STAND_IN_PATH, STAND_IN_MODES[fd] | O_CLOEXEC);
    if (standIn >= 0 && standIn != fd) close(standIn);
  }
}

StdoutForm PrepareStdout() {
  // A reader that goes away must turn into a failed write we can report, not a silent death.
  std::signal(SIGPIPE, SIG_IGN);
  if (isatty(STDOUT_FILENO) && LocaleIsUtf8() &&
      Cp932Converter() != reinterpret_cast<iconv_t>(-1)) {
    return StdoutForm::UTF8;
  }
  return StdoutForm::BYTES;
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

bool WriteStdoutWide(const char* utf8, std::size_t size) { return WriteStdoutBytes(utf8, size); }

std::size_t ConvertCp932ToUtf8(const char* data, std::size_t size, std::string& out) {
  iconv_t converter = Cp932Converter();
  if (converter == reinterpret_cast<iconv_t>(-1)) {
    out.append(data, size);
    return size;
  }
  char* in = const_cast<char*>(data);  // iconv's signature; it never writes through it
  std::size_t inLeft = size;
  char piece[4096];
  while (inLeft > 0) {
    char* next = piece;
    std::size_t room = sizeof piece;
    std::size_t result = iconv(converter, &in, &inLeft, &next, &room);
    out.append(piece, static_cast<std::size_t>(next - piece));
    if (result != static_cast<std::size_t>(-1) || errno == E2BIG) continue;
    if (errno == EINVAL && inLeft == 1) break;  // a lead byte at the end: its partner comes later
    // Not code page 932 (or anything else iconv refuses): the byte goes out as it is.
    out.push_back(*in);
    ++in;
    --inLeft;
  }
  return size - inLeft;
}

void RemoveEnvironmentVariable(const char* name) { unsetenv(name); }

bool IsUtf8Name(std::string_view name) { return IsValidUtf8(name); }

}  // namespace velk
