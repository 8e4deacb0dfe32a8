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
std::size_t ScanField(const char* line, std::size_t* start, std::size_t* length, int* quoteState,
                      char commentChar, std::uint8_t flags);

}  // namespace velk

#endif  // VELK_COMMANDS_FIELD_SCANNER_H_
