#include "commands/field_scanner.h"

namespace velk {
namespace {

bool EndsField(char ch, std::uint8_t flags) {
  switch (ch) {
    case '\n':
      return (flags & SCAN_LF) != 0;
    case '\t':
      return (flags & SCAN_TAB) != 0;
    case ',':
      return (flags & SCAN_COMMA) != 0;
    case ' ':
      return (flags & SCAN_SPACE) != 0;
    default:
      return false;
  }
}

// The bytes that can end a field or change the quote state; every other byte is plain content.
struct SpecialBytes {
  bool special[256] = {};
  constexpr SpecialBytes() {
    special[0] = special['\n'] = special['\t'] = special[','] = special[' '] = special['"'] = true;
  }
};
constexpr SpecialBytes SPECIAL;

// The offset of the first special byte at or after i; the terminator is one, so the scan stops.
std::size_t SkipPlain(const char* line, std::size_t i) {
  while (!SPECIAL.special[static_cast<unsigned char>(line[i])]) ++i;
  return i;
}

}  // namespace

std::size_t ScanField(const char* line, std::size_t* start, std::size_t* length, int* quoteState,
                      char commentChar, std::uint8_t flags) {
  *start = 0;
  *length = 0;
  std::size_t dropped = 0;  // bytes consumed after a closing quote
  if ((flags & SCAN_KEEP_BLANKS) == 0) {
    while (line[*start] == '\t' || (line[*start] == ' ' && (flags & SCAN_SPACE) != 0)) ++*start;
  }
  char first = line[*start];
  if (first == '\r' || first == '\0' || first == '\n' || first == commentChar) return 0;
  // at is always *start + *length + dropped: every step moves the scan on by one byte, so it
  // never passes the terminator.  Runs of plain bytes are taken whole.
  std::size_t at = *start;
  for (;;) {
    std::size_t plain = SkipPlain(line, at);
    if (dropped == 0) {
      *length += plain - at;
    } else {
      dropped += plain - at;
    }
    at = plain;
    char ch = line[at];
    if (ch == '"') {
      if (*quoteState == 1) {
        *quoteState = 0;
        ++dropped;
      } else {
        // An opening quote moves the field's start past it.  A quote met after the field has
        // begun does the same, so the bytes already counted then shift by one.
        *quoteState = 1;
        ++*start;
      }
      ++at;
      continue;
    }
    if (ch == '\0') return at;
    if (*quoteState == 0 && EndsField(ch, flags)) return at + 1;
    if (dropped == 0) {
      ++*length;
    } else {
      ++dropped;
    }
    ++at;
  }
}

}  // namespace velk
