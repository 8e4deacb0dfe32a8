/*
 * Serves single fields by index: the position and the width or length are worked out from the
 * descriptor, then passed to the inline bit routines of the header. Nothing is kept between calls,
 * so each one sums the preceding fields' widths again.
 */
#include "record/field_codec.h"

namespace velk {
namespace {

// With 36-bit records and codes 8, -4, 67, field 2 of record 1 starts at 36 * 1 + 12 = 48. The
// product is formed in size_t, not int.
inline std::size_t FieldStart(int fieldIndex, std::size_t recordIndex,
                              const RecordDescriptor& descriptor) {
  return static_cast<std::size_t>(RecordBits(descriptor)) * recordIndex +
         static_cast<std::size_t>(FieldBitOffset(fieldIndex, descriptor));
}

}  // namespace

std::int64_t ReadIntField(int fieldIndex, std::size_t recordIndex, const std::uint8_t* stream,
                          const RecordDescriptor& descriptor) {
  return ExtractBits(FieldStart(fieldIndex, recordIndex, descriptor), stream,
                     FieldCodeAt(descriptor, fieldIndex));
}

void ReadCharField(int fieldIndex, std::size_t recordIndex, const std::uint8_t* stream,
                   const RecordDescriptor& descriptor, char* out) {
  ReadCharBits(FieldStart(fieldIndex, recordIndex, descriptor), stream,
               FieldCodeAt(descriptor, fieldIndex) - CHAR_CODE_BASE, out);
}

// The cast keeps the two's-complement bits, so -1 in a 4-bit field is stored as 1111.
void WriteIntField(int fieldIndex, std::size_t recordIndex, std::uint8_t* stream,
                   const RecordDescriptor& descriptor, std::int64_t value) {
  InsertBits(FieldStart(fieldIndex, recordIndex, descriptor), stream,
             FieldCodeAt(descriptor, fieldIndex), static_cast<std::uint64_t>(value));
}

void WriteCharField(int fieldIndex, std::size_t recordIndex, std::uint8_t* stream,
                    const RecordDescriptor& descriptor, std::string_view text) {
  // Code 67 gives a length of 67 - 64 = 3 bytes.
  WriteCharBits(FieldStart(fieldIndex, recordIndex, descriptor), stream,
                FieldCodeAt(descriptor, fieldIndex) - CHAR_CODE_BASE, text);
}

}  // namespace velk
