#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/console_os.h"

namespace velk {
namespace {

// The program's text is code page 932 whatever code page the console is set to.
constexpr UINT TEXT_CODE_PAGE = 932;

// The largest piece one WriteFile or WriteConsoleW call is given.
constexpr std::size_t MOST_PER_CALL = 0x40000000;

HANDLE StdoutHandle() {
  HANDLE handle = GetStdHandle(STD_OUTPUT_HANDLE);
  return handle == INVALID_HANDLE_VALUE ? nullptr : handle;
}

// Appends the UTF-8 form of the whole characters text[0, size) to out.  Returns false, adding
// nothing, when any of them is not a character of code page 932.
bool AppendCharacters(const char* text, int size, std::string& out) {
  int wideSize = MultiByteToWideChar(TEXT_CODE_PAGE, MB_ERR_INVALID_CHARS, text, size, nullptr, 0);
  if (wideSize <= 0) return false;
  std::vector<wchar_t> wide(static_cast<std::size_t>(wideSize));
  MultiByteToWideChar(TEXT_CODE_PAGE, MB_ERR_INVALID_CHARS, text, size, wide.data(), wideSize);
  int utf8Size =
      WideCharToMultiByte(CP_UTF8, 0, wide.data(), wideSize, nullptr, 0, nullptr, nullptr);
  std::size_t start = out.size();
  out.resize(start + static_cast<std::size_t>(utf8Size));
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), wideSize, &out[start], utf8Size, nullptr, nullptr);
  return true;
}

}  // namespace

void ReserveClosedStandardStreams() {}

StdoutForm PrepareStdout() {
  // We fold LF to CR LF ourselves; the C runtime's text mode would fold it a second time.
  _setmode(_fileno(stdout), _O_BINARY);
  DWORD mode = 0;
  HANDLE handle = StdoutHandle();
  if (handle != nullptr && GetConsoleMode(handle, &mode)) return StdoutForm::WIDE;
  return StdoutForm::BYTES;
}

bool WriteStdoutBytes(const char* data, std::size_t size) {
  HANDLE handle = StdoutHandle();
  if (handle == nullptr) return false;
  while (size > 0) {
    DWORD chunk = static_cast<DWORD>(size > MOST_PER_CALL ? MOST_PER_CALL : size);
    DWORD written = 0;
    if (!WriteFile(handle, data, chunk, &written, nullptr) || written == 0) return false;
    data += written;
    size -= written;
  }
  return true;
}

bool WriteStdoutWide(const char* utf8, std::size_t size) {
  HANDLE handle = StdoutHandle();
  if (handle == nullptr) return false;
  if (size == 0) return true;
  // Bytes that came through as they were, not being UTF-8, show as the replacement character.
  int wideSize = MultiByteToWideChar(CP_UTF8, 0, utf8, static_cast<int>(size), nullptr, 0);
  if (wideSize <= 0) return false;
  std::vector<wchar_t> wide(static_cast<std::size_t>(wideSize));
  MultiByteToWideChar(CP_UTF8, 0, utf8, static_cast<int>(size), wide.data(), wideSize);
  const wchar_t* next = wide.data();
  std::size_t left = wide.size();
  while (left > 0) {
    DWORD chunk = static_cast<DWORD>(left > MOST_PER_CALL ? MOST_PER_CALL : left);
    DWORD written = 0;
    if (!WriteConsoleW(handle, next, chunk, &written, nullptr) || written == 0) return false;
    next += written;
    left -= written;
  }
  return true;
}

std::size_t ConvertCp932ToUtf8(const char* data, std::size_t size, std::string& out) {
  // Most text converts in one go; only where that fails is it taken a character at a time.
  std::size_t whole = 0;  // the bytes up to a last lead byte whose partner is still to come
  for (std::size_t i = 0; i < size; ++i) {
    if (IsDBCSLeadByteEx(TEXT_CODE_PAGE, static_cast<BYTE>(data[i]))) {
      if (i + 1 == size) break;
      ++i;
    }
    whole = i + 1;
  }
  if (whole > 0 && whole <= MOST_PER_CALL && AppendCharacters(data, static_cast<int>(whole), out)) {
    return whole;
  }
  std::size_t i = 0;
  while (i < size) {
    bool lead = IsDBCSLeadByteEx(TEXT_CODE_PAGE, static_cast<BYTE>(data[i])) != 0;
    if (lead && i + 1 == size) break;
    if (lead && AppendCharacters(data + i, 2, out)) {
      i += 2;
    } else if (!lead && AppendCharacters(data + i, 1, out)) {
      ++i;
    } else {
      out.push_back(data[i]);  // not code page 932: as it is
      ++i;
    }
  }
  return i;
}

void RemoveEnvironmentVariable(const char* name) {
  // The C runtime keeps a copy of its own, which getenv reads; children get the system's.
  _putenv((std::string(name) + "=").c_str());
  SetEnvironmentVariableA(name, nullptr);
}

bool IsUtf8Name(std::string_view) { return false; }

}  // namespace velk
