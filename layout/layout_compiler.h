// How the compiler reads a field row of a layout file (the rows are described in
// section_index.h).  SectionIndex::BuildDescriptor compiles the current section from these rows;
// the check (layout_check.h) reads them the same way, so that what it accepts is what compiles.

#ifndef VELK_LAYOUT_LAYOUT_COMPILER_H_
#define VELK_LAYOUT_LAYOUT_COMPILER_H_

#include <cstdint>
#include <string_view>

#include "layout/section_index.h"
#include "record/descriptor.h"

namespace velk {

enum class RowKind { OTHER, CHAR_FIELD, INT_FIELD, INT_GROUP };

// What one field row asks for, read but not checked.
struct FieldRow {
  RowKind kind;
  std::uint32_t count;    // the fields the row adds: 1, an INT[ row's count, 0 for OTHER
  const char* typeCell;   // cell 0, the type word
  const char* widthCell;  // cell 1, null when the row has none
  std::int32_t width;     // the decimal value of widthCell (record/decimal.h), 0 when missing

  // The code each of the row's fields compiles to before it is stored in one byte.
  std::int64_t Code() const {
    return kind == RowKind::CHAR_FIELD ? std::int64_t{width} + CHAR_CODE_BASE : width;
  }

  // The bits each of the row's fields adds to the record.
  std::int64_t Bits() const { return FieldBits(kind == RowKind::CHAR_FIELD, width); }
};

// Field row row of section.  Requires: 0 <= row < index.RowCount(section).
FieldRow ReadFieldRow(const SectionIndex& index, int section, int row);

// The number of fields an "INT[" cell asks for: the value of the digits right after "INT[" (0
// when there are none), saturated at UINT32_MAX so that no count wraps around to a small one.
std::uint32_t IntGroupCount(std::string_view cell);

// The digits of an "INT[" cell's count, as written.
std::string_view IntGroupDigits(std::string_view cell);

}  // namespace velk

#endif  // VELK_LAYOUT_LAYOUT_COMPILER_H_
