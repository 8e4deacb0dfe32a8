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
      if (IsDotComponent(name.substr(componentStart, i - componentStart))) safe = false;
      componentStart = i + 1;
    }
  });
  return safe && !IsDotComponent(name.substr(componentStart));
}

}  // namespace velk
