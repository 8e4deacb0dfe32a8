// The shape of one record: RecordDescriptor, the same bytes in memory and in a descriptor file.
//
//   offset 0   2 bytes   record width B in bits, unsigned, little-endian
//   offset 2   1 byte    one FieldCode per field, in record order
//   then       1 byte    0, ends the field list
//
// A FieldCode c is signed: 1..63 an unsigned integer of c bits, -63..-1 a two's-complement
// integer of -c bits, 64..127 a byte string (CHAR) of c - 64 bytes, 0 the end of the list.
// Codes -128..-64 would be integers wider than 64 bits; no reader accepts them.
//
// Records are packed into a bit stream with no gaps: stream bit k is bit k % 8 of byte k / 8
// (bit 0 the least significant), record r starts at bit r * B, and field i starts
// FieldBitOffset(i) bits into its record.  Bit j of an integer is stream bit start + j; byte m of
// a CHAR field is stream bits start + 8m .. start + 8m + 7, low bit first.  Records are read and
// written RECORDS_PER_GROUP at a time; 16 records of B bits are always 2 * B whole bytes.

#ifndef VELK_RECORD_DESCRIPTOR_H_
#define VELK_RECORD_DESCRIPTOR_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace velk {

using FieldCode = std::int8_t;

constexpr int RECORDS_PER_GROUP = 16;
constexpr std::size_t DESCRIPTOR_BYTES = 4096;  // a descriptor buffer; longer files are cut here
constexpr std::size_t MAX_FIELD_CODES = DESCRIPTOR_BYTES - 3;
constexpr int MAX_RECORD_BITS = 65535;
constexpr int MAX_INT_BITS = 63;
constexpr int MAX_CHAR_BYTES = 63;
constexpr int CHAR_CODE_BASE = 64;

using RecordDescriptor = std::array<std::uint8_t, DESCRIPTOR_BYTES>;

// The record width B: byte 0 + 256 * byte 1.
int RecordBits(const RecordDescriptor& descriptor);

// Stores the low 16 bits of bits as the record width.
void SetRecordBits(RecordDescriptor& descriptor, int bits);

constexpr bool IsCharField(FieldCode code) { return code >= CHAR_CODE_BASE; }

// Bits a field of width occupies: 8 * width for a CHAR field of width bytes, |width| for an
// integer.  In 64 bits, so that a layout row's unchecked width keeps its size.
constexpr std::int64_t FieldBits(bool isChar, std::int64_t width) {
  return isChar ? 8 * width : (width < 0 ? -width : width);
}

// Bits the field occupies: |code| for an integer, 8 * (code - 64) for a CHAR field.
constexpr int FieldBits(FieldCode code) {
  return static_cast<int>(
      FieldBits(IsCharField(code), IsCharField(code) ? code - CHAR_CODE_BASE : code));
}

// The code of field fieldIndex.  Requires: fieldIndex < FieldCount(descriptor).
inline FieldCode FieldCodeAt(const RecordDescriptor& descriptor, int fieldIndex) {
  return static_cast<FieldCode>(descriptor[2 + static_cast<std::size_t>(fieldIndex)]);
}

// Number of fields: the codes before the first 0, or all codes the buffer holds if none is 0.
int FieldCount(const RecordDescriptor& descriptor);

// Bits from the start of a record to the start of field fieldIndex: the widths of the fields
// before it, summed from their codes (not from B).
int FieldBitOffset(int fieldIndex, const RecordDescriptor& descriptor);

// How many whole groups of records of recordBits bits fit in bytes: at least one, however wide
// a group is, and one when the records take no bits.
std::size_t GroupsWithin(std::size_t bytes, std::size_t recordBits);

// The start of every field, computed once; entry i is FieldBitOffset(i).
std::vector<int> FieldBitOffsets(const RecordDescriptor& descriptor);

// True when every field code is one a reader can serve (none of -128..-64).
bool HasValidFieldCodes(const RecordDescriptor& descriptor);

}  // namespace velk

#endif  // VELK_RECORD_DESCRIPTOR_H_
