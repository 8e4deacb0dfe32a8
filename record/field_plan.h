// A descriptor's fields worked out once: where each field starts in its record, what kind it is,
// how wide it is and how its bits read.  Every command that goes through the fields of many
// records (the dump, the import, the checks and comparisons built on them) takes its fields from
// a FieldPlan instead of decoding the descriptor's codes for every value.
//
//   FieldPlan plan(descriptor);
//   for (std::size_t r = 0; r < records; ++r) {
//     std::size_t recordStart = r * plan.recordBits();
//     for (const PlannedField& field : plan.fields()) {
//       if (field.kind == FieldKind::CHAR) {
//         ReadCharBits(recordStart + field.bitOffset, stream, field.bytes, text);
//       } else {
//         ExtractBits(recordStart + field.bitOffset, stream, field.reading);
//       }
//     }
//   }
//
// The plan reads the descriptor only while it is built and keeps no reference to it.

#ifndef VELK_RECORD_FIELD_PLAN_H_
#define VELK_RECORD_FIELD_PLAN_H_

#include <cstddef>
#include <vector>

#include "record/descriptor.h"
#include "record/field_codec.h"

namespace velk {

enum class FieldKind : std::uint8_t {
  UNSIGNED,  // an integer of 1..31 or 33..63 bits, read without a sign
  SIGNED,    // an integer read with its sign: a negative code, or 32 bits (see field_codec.h)
  CHAR,      // a byte string of 0..63 bytes
};

// One field of a record.
struct PlannedField {
  std::size_t bitOffset;  // from the start of its record: FieldBitOffset of its index
  FieldCode code;         // as the descriptor holds it
  FieldKind kind;
  int bits;            // the bits it takes: FieldBits(code)
  int bytes;           // for a CHAR field its length in bytes, else 0
  IntReading reading;  // for an integer field how its bits read (mask, sign, unused bits)
};

class FieldPlan {
 public:
  // The fields of descriptor, in record order, up to its terminating 0 code.
  // Requires: HasValidFieldCodes(descriptor) (no code of -128..-64).
  explicit FieldPlan(const RecordDescriptor& descriptor);

  // The record width B, the stride between records; the fields need not add up to it.
  std::size_t recordBits() const { return recordWidth; }

  const std::vector<PlannedField>& fields() const { return planned; }

  // The bits from a record's start to the end of its last field: more than recordBits() when
  // a descriptor's fields reach past its width, less when they leave bits unused.
  std::size_t fieldBits() const { return coveredBits; }

 private:
  std::size_t recordWidth;
  std::size_t coveredBits = 0;
  std::vector<PlannedField> planned;
};

}  // namespace velk

#endif  // VELK_RECORD_FIELD_PLAN_H_
