#include "layout/section_name.h"

#include <cstring>

#include "platform/path_bytes.h"

namespace velk {
namespace {

// Bytes that end or redirect a word for the command interpreter, or that it expands.
constexpr char COMMAND_BYTES[] = "\"<>|&^%";

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// The second byte of a double-byte character is 0x40 or above, and never 0x7F, in every
// double-byte code page; after a lead byte anything else (a quote, a colon, a control byte, the
// end of the name) is a broken character, which the system may join with whatever follows.
bool CanBeSecondByte(unsigned char byte) { return byte >= 0x40 && byte != 0x7F; }

// Windows takes trailing dots and blanks off a path component, so ".. " would act as "..".
bool IsDotComponent(std::string_view component) {
  int dots = 0;
  for (char c : component) {
    if (c == '.') {
      ++dots;
    } else if (c != ' ') {
      return false;
    }
  }
  return dots >= 2;
}

// The names Windows gives its devices in every directory: a file named after one, with any
// extension, is the device itself ("data\NUL.BIN" reads nothing, "COM1.CSV" waits on a serial
// port).  Refused on every platform, so that a layout means the same files everywhere.
constexpr std::string_view DEVICE_NAMES[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
constexpr std::string_view NUMBERED_DEVICE_NAMES[] = {"COM", "LPT"};  // with one digit, 0 to 9

bool EqualsIgnoringCase(std::string_view text, std::string_view upper) {
  if (text.size() != upper.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != upper[i]) return false;
  }
  return true;
}

// Windows reads the part before the first dot, trailing blanks dropped, as the device's name:
// "con", "NUL.BIN", "Com1 .txt" and "AUX." are devices; "CONSOLE", "COM10" and "NULL" are not.
bool IsDeviceComponent(std::string_view component) {
  std::string_view base = component.substr(0, component.find('.'));
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  for (std::string_view device : DEVICE_NAMES) {
    if (EqualsIgnoringCase(base, device)) return true;
  }
  if (base.size() != 4 || base[3] < '0' || base[3] > '9') return false;
  for (std::string_view device : NUMBERED_DEVICE_NAMES) {
    if (EqualsIgnoringCase(base.substr(0, 3), device)) return true;
  }
  return false;
}

bool IsRefusedComponent(std::string_view component) {
  return IsDotComponent(component) || IsDeviceComponent(component);
}

}  // namespace

bool IsSafeSectionName(std::string_view name) {
  if (name.empty() || IsSeparator(name[0])) return false;
  LeadByteTest isLead = LeadByteTestFor(name);
  bool safe = true;
  std::size_t componentStart = 0;
  ForEachSingleByte(name, [&](std::size_t i) {
    auto byte = static_cast<unsigned char>(name[i]);
    if (isLead(byte)) {
      // A broken double-byte character would swallow whatever follows it in a path.
      if (i + 1 >= name.size() || !CanBeSecondByte(static_cast<unsigned char>(name[i + 1]))) {
        safe = false;
      }
      return;
    }
    // The control bytes come first: strchr would find the terminator for a 0 byte.
    if (byte < 0x20 || byte == 0x7F || byte == ':' || std::strchr(COMMAND_BYTES, byte) != nullptr) {
      safe = false;
    } else if (IsSeparator(name[i])) {
      if (IsRefusedComponent(name.substr(componentStart, i - componentStart))) safe = false;
      componentStart = i + 1;
    }
  });
  return safe && !IsRefusedComponent(name.substr(componentStart));
}

}  // namespace velk
