#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cerrno>
#include <cstring>

#include "platform/system_error.h"

namespace velk {
namespace {

SystemErrorKind KindOf(DWORD code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
      return SystemErrorKind::NOT_FOUND;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
    case ERROR_PRIVILEGE_NOT_HELD:
      return SystemErrorKind::PERMISSION;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return SystemErrorKind::DISK_FULL;
    case ERROR_FILENAME_EXCED_RANGE:
      return SystemErrorKind::NAME_TOO_LONG;
    default:
      return SystemErrorKind::OTHER;
  }
}

// The system ends its texts with a period ('.' or the double-byte '。') and CR LF; the messages
// that name a reason put their own period after it.
void TrimEnd(std::string& text) {
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ')) {
    text.pop_back();
  }
  std::size_t last = 0;  // where the last character starts, double-byte characters read whole
  for (std::size_t i = 0; i < text.size(); ++i) {
    last = i;
    if (IsDBCSLeadByte(static_cast<BYTE>(text[i])) && i + 1 < text.size()) ++i;
  }
  if (text.empty()) return;
  if (text.compare(last, std::string::npos, ".") == 0 ||
      text.compare(last, std::string::npos, "\x81\x42") == 0) {  // 。
    text.erase(last);
  }
}

std::string SystemText(DWORD code) {
  if (code == 0) return "";
  char buffer[512];
  // FormatMessageA speaks the active code page, which is the messages' code page 932 on the
  // systems the program is made for.
  DWORD size = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                              code, 0, buffer, sizeof buffer, nullptr);
  std::string text(buffer, size);
  TrimEnd(text);
  return text;
}

std::string RuntimeText(int code) {
  if (code == 0) return "";
  const char* text = std::strerror(code);  // the Windows C runtime keeps one buffer per thread
  return text != nullptr ? text : "";
}

}  // namespace

SystemError LastSystemError() { return SystemErrorOf(static_cast<int>(GetLastError())); }

SystemError LastRuntimeError() {
  int code = errno;
  SystemError error;
  error.kind = KindOfErrno(code);
  error.code = code;
  if (error.kind == SystemErrorKind::OTHER) error.text = RuntimeText(code);
  return error;
}

SystemError SystemErrorOf(int code) {
  SystemError error;
  error.kind = KindOf(static_cast<DWORD>(code));
  error.code = code;
  if (error.kind == SystemErrorKind::OTHER) error.text = SystemText(static_cast<DWORD>(code));
  return error;
}

}  // namespace velk
