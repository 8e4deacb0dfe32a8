// Splitting a line of a text record file into fields without copying them.
//
// A field ends at a separator chosen by the flags; double quotes protect separators, line feeds
// included, and are not part of the field.  The quote state belongs to the caller and lasts from
// field to field and from line to line, so an unbalanced quote carries over.

#ifndef VELK_COMMANDS_FIELD_SCANNER_H_
#define VELK_COMMANDS_FIELD_SCANNER_H_

#include <cstddef>
#include <cstdint>

namespace velk {

constexpr std::uint8_t SCAN_LF = 0x01;     // a line feed outside quotes ends the field
constexpr std::uint8_t SCAN_TAB = 0x02;    // a tab outside quotes ends the field
constexpr std::uint8_t SCAN_COMMA = 0x04;  // a comma outside quotes ends the field
// A space outside quotes ends the field, and leading spaces are skipped.
constexpr std::uint8_t SCAN_SPACE = 0x08;
constexpr std::uint8_t SCAN_KEEP_BLANKS = 0x80;  // leading blanks are not skipped at all

// Finds the next field of the 0-terminated text at line.  On return the field is the *length
// bytes at line + *start.  Returns the offset of the first byte after the field and its
// separator, or 0 when there is no field: at the end of the text, at a line feed or a carriage
// return, or at commentChar (where a caller that advances by the result stays).  Unless
// SCAN_KEEP_BLANKS is set, leading tabs (and spaces with SCAN_SPACE) are skipped first.  Bytes
// between a closing quote and the next separator are dropped.  *quoteState is 1 inside double
// quotes and 0 outside; it is read and updated only when there is a field.
inline std::size_t ScanField(const char* line, std::size_t* start, std::size_t* length,
                             int* quoteState, char commentChar, std::uint8_t flags);

// Defined here so that the import's loop, which calls it for every field of every line, can
// inline it.

namespace internal {

// For each byte: the flag that makes it a separator, SCAN_QUOTE and SCAN_END for the double
// quote and the terminator, and SCAN_STOP for all the bytes that stop a run of plain content.
// The scan then tells what stopped a run from this byte alone.
constexpr std::uint8_t SCAN_QUOTE = 0x10;
constexpr std::uint8_t SCAN_END = 0x20;
constexpr std::uint8_t SCAN_STOP = 0x40;
struct ScanClass {
  std::uint8_t flags[256] = {};
  constexpr ScanClass() {
    flags[static_cast<unsigned char>('\n')] = SCAN_LF | SCAN_STOP;
    flags[static_cast<unsigned char>('\t')] = SCAN_TAB | SCAN_STOP;
    flags[static_cast<unsigned char>(',')] = SCAN_COMMA | SCAN_STOP;
    flags[static_cast<unsigned char>(' ')] = SCAN_SPACE | SCAN_STOP;
    flags[static_cast<unsigned char>('"')] = SCAN_QUOTE | SCAN_STOP;
    flags[0] = SCAN_END | SCAN_STOP;
  }
};
inline constexpr ScanClass SCAN_CLASS;

// The offset of the first byte at or after i that stops a run; the terminator is one.  Four
// bytes a turn: each byte is read only once the byte before it is known not to be the
// terminator, so the scan never reads past it.
inline std::size_t SkipPlain(const char* line, std::size_t i) {
  auto stops = [line](std::size_t at) {
    return (SCAN_CLASS.flags[static_cast<unsigned char>(line[at])] & SCAN_STOP) != 0;
  };
  for (;; i += 4) {
    if (stops(i)) return i;
    if (stops(i + 1)) return i + 1;
    if (stops(i + 2)) return i + 2;
    if (stops(i + 3)) return i + 3;
  }
}

}  // namespace internal

inline std::size_t ScanField(const char* line, std::size_t* start, std::size_t* length,
                             int* quoteState, char commentChar, std::uint8_t flags) {
  // The work is done on locals and stored once: stores through the pointers could alias line,
  // and would have to be repeated after every byte read.
  std::size_t first = 0;
  if ((flags & SCAN_KEEP_BLANKS) == 0) {
    while (line[first] == '\t' || (line[first] == ' ' && (flags & SCAN_SPACE) != 0)) ++first;
  }
  char ch = line[first];
  if (ch == '\r' || ch == '\0' || ch == '\n' || ch == commentChar) {
    *start = first;
    *length = 0;
    return 0;
  }
  int quote = *quoteState;
  // at is always first + fieldLength + dropped: every step moves the scan on by one byte, so it
  // never passes the terminator.  Runs of plain bytes are taken whole; most fields are one run
  // ended by a separator, and leave the loop at its first test.
  std::size_t at = internal::SkipPlain(line, first);
  std::size_t fieldLength = at - first;
  std::size_t dropped = 0;  // bytes consumed after a closing quote
  std::size_t next;
  for (;;) {
    std::uint8_t stop = internal::SCAN_CLASS.flags[static_cast<unsigned char>(line[at])];
    // A separator outside quotes, the usual stop, is tested first; neither the quote nor the
    // terminator is a separator.
    constexpr std::uint8_t SEPARATORS = SCAN_LF | SCAN_TAB | SCAN_COMMA | SCAN_SPACE;
    if (quote == 0 && (stop & flags & SEPARATORS) != 0) {
      next = at + 1;
      break;
    }
    if ((stop & internal::SCAN_QUOTE) != 0) {
      if (quote == 1) {
        quote = 0;
        ++dropped;
      } else {
        // An opening quote moves the field's start past it.  A quote met after the field has
        // begun does the same, so the bytes already counted then shift by one.
        quote = 1;
        ++first;
      }
    } else if ((stop & internal::SCAN_END) != 0) {
      next = at;
      break;
    } else if (dropped == 0) {
      ++fieldLength;
    } else {
      ++dropped;
    }
    ++at;
    std::size_t plain = internal::SkipPlain(line, at);
    if (dropped == 0) {
      fieldLength += plain - at;
    } else {
      dropped += plain - at;
    }
    at = plain;
  }
  *start = first;
  *length = fieldLength;
  *quoteState = quote;
  return next;
}

}  // namespace velk

#endif  // VELK_COMMANDS_FIELD_SCANNER_H_
