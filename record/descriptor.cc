/*
 * Derives a record's layout from its descriptor bytes. The stored width and the field codes are
 * independent here: offsets are summed from the codes alone, and FieldCount bounds the loops over
 * them.
 */
#include "record/descriptor.h"

namespace velk {

int RecordBits(const RecordDescriptor& descriptor) { return descriptor[0] + 256 * descriptor[1]; }

void SetRecordBits(RecordDescriptor& descriptor, int bits) {
  descriptor[0] = static_cast<std::uint8_t>(bits & 0xFF);
  descriptor[1] = static_cast<std::uint8_t>((bits >> 8) & 0xFF);
}

int FieldCount(const RecordDescriptor& descriptor) {
  // The bound is tested before the byte is read, so a list without a terminator stops at the
  // buffer's end.
  std::size_t count = 0;
  while (count + 2 < DESCRIPTOR_BYTES && descriptor[2 + count] != 0) ++count;
  return static_cast<int>(count);
}

int FieldBitOffset(int fieldIndex, const RecordDescriptor& descriptor) {
  int offset = 0;
  for (int i = 0; i < fieldIndex; ++i) offset += FieldBits(FieldCodeAt(descriptor, i));
  return offset;
}

std::size_t GroupsWithin(std::size_t bytes, std::size_t recordBits) {
  // For 36-bit records a group is 16 * 36 / 8 = 72 bytes: 200 bytes hold 2 groups, while 50 bytes
  // give 0, raised to 1.
  std::size_t groupBytes = RECORDS_PER_GROUP * recordBits / 8;
  std::size_t groups = groupBytes == 0 ? 1 : bytes / groupBytes;
  return groups == 0 ? 1 : groups;
}

std::vector<int> FieldBitOffsets(const RecordDescriptor& descriptor) {
  int count = FieldCount(descriptor);
  std::vector<int> offsets(static_cast<std::size_t>(count));
  int offset = 0;
  for (int i = 0; i < count; ++i) {
    offsets[static_cast<std::size_t>(i)] = offset;
    offset += FieldBits(FieldCodeAt(descriptor, i));
  }
  return offsets;
}

bool HasValidFieldCodes(const RecordDescriptor& descriptor) {
  int count = FieldCount(descriptor);
  for (int i = 0; i < count; ++i) {
    // CHAR codes are positive and pass; -63 is the lowest code accepted.
    if (FieldCodeAt(descriptor, i) < -MAX_INT_BITS) return false;
  }
  return true;
}

}  // namespace velk
