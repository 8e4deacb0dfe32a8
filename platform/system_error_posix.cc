#include <cerrno>
#include <cstring>

#include "platform/system_error.h"

namespace velk {
namespace {

// strerror may share one buffer between threads; strerror_r comes in two forms (the GNU one
// returns its text, the POSIX one fills the buffer), and these overloads take either.
[[maybe_unused]] const char* TextOfStrerror(int result, const char* buffer) {
  return result == 0 ? buffer : "";
}
[[maybe_unused]] const char* TextOfStrerror(const char* result, const char*) {
  return result != nullptr ? result : "";
}

std::string SystemText(int code) {
  if (code == 0) return "";
  char buffer[256] = "";
  return TextOfStrerror(strerror_r(code, buffer, sizeof buffer), buffer);
}

}  // namespace

SystemError LastSystemError() { return SystemErrorOf(errno); }

SystemError LastRuntimeError() { return SystemErrorOf(errno); }

SystemError SystemErrorOf(int code) {
  SystemError error;
  error.kind = KindOfErrno(code);
  error.code = code;
  if (error.kind == SystemErrorKind::OTHER) error.text = SystemText(code);
  return error;
}

}  // namespace velk
