/*
 * Walks the descriptor's codes once, in order, and places each field at the sum of the widths of
 * the fields before it.
 */
#include "record/field_plan.h"

namespace velk {

FieldPlan::FieldPlan(const RecordDescriptor& descriptor)
    : recordWidth(static_cast<std::size_t>(RecordBits(descriptor))) {
  int count = FieldCount(descriptor);
  planned.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    FieldCode code = FieldCodeAt(descriptor, i);
    // coveredBits does not yet count this field, so it is the field's start: codes 8, -4 and 67
    // start at 0, 8 and 12.
    PlannedField field{coveredBits, code, FieldKind::CHAR, FieldBits(code), 0, IntReading{}};
    if (IsCharField(code)) {
      field.bytes = code - CHAR_CODE_BASE;
    } else {
      field.reading = IntReadingOf(code);
      field.kind = field.reading.signBit != 0 ? FieldKind::SIGNED : FieldKind::UNSIGNED;
    }
    planned.push_back(field);
    coveredBits += static_cast<std::size_t>(field.bits);
  }
}

}  // namespace velk
