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
  // Every step moves the scan on by one byte, so it never passes the terminator.
  for (;;) {
    char ch = line[*start + *length + dropped];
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
      continue;
    }
    if (ch == '\0') return *start + *length + dropped;
    if (*quoteState == 0 && EndsField(ch, flags)) return *start + *length + dropped + 1;
    if (dropped == 0) {
      ++*length;
    } else {
      ++dropped;
    }
  }
}

}  // namespace velk
