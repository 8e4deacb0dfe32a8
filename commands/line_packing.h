// One line of a text record file packed into one record, as the import packs every line: the
// fields split by the field scanner, integers read by the number parser, CHAR texts stored as
// their bytes.  The checks that ask whether a text would pack as written, or whether a record
// would come back through its text, pack lines with this same code.

#ifndef VELK_COMMANDS_LINE_PACKING_H_
#define VELK_COMMANDS_LINE_PACKING_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "commands/field_scanner.h"
#include "record/decimal.h"
#include "record/field_codec.h"
#include "record/field_plan.h"

namespace velk {

// How the import splits a line into fields (field_scanner.h).
constexpr char IMPORT_COMMENT_CHAR = '#';
constexpr std::uint8_t IMPORT_SCAN_FLAGS = SCAN_LF | SCAN_TAB | SCAN_COMMA | SCAN_KEEP_BLANKS;

// Stores the fields of line into the record that starts at stream bit recordStart: each field of
// plan takes the next field of the line, a missing one the empty text (0, or a CHAR of 0 bytes).
// line is one line as text mode reads it, its LF included when it has one, and ends with a 0
// byte.  *quoteState is the scanner's, carried from line to line.
// Requires: stream as field_codec.h requires it for the record's fields.
inline void PackLine(const FieldPlan& plan, const char* line, std::size_t recordStart,
                     std::uint8_t* stream, int* quoteState) {
  const char* cursor = line;
  for (const PlannedField& field : plan.fields()) {
    std::size_t start;
    std::size_t length;
    std::size_t advance =
        ScanField(cursor, &start, &length, quoteState, IMPORT_COMMENT_CHAR, IMPORT_SCAN_FLAGS);
    std::string_view text(cursor + start, length);
    cursor += advance;
    if (field.kind == FieldKind::CHAR) {
      WriteCharBits(recordStart + field.bitOffset, stream, field.bytes, text);
    } else {
      InsertBits(recordStart + field.bitOffset, stream, field.code, ParseDecimal(text));
    }
  }
}

}  // namespace velk

#endif  // VELK_COMMANDS_LINE_PACKING_H_
