#include "record/field_codec.h"

#include <cstring>

namespace velk {
namespace {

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

void WriteIntField(int fieldIndex, std::size_t recordIndex, std::uint8_t* stream,
                   const RecordDescriptor& descriptor, std::int64_t value) {
  InsertBits(FieldStart(fieldIndex, recordIndex, descriptor), stream,
             FieldCodeAt(descriptor, fieldIndex), static_cast<std::uint64_t>(value));
}

void WriteCharField(int fieldIndex, std::size_t recordIndex, std::uint8_t* stream,
                    const RecordDescriptor& descriptor, std::string_view text) {
  WriteCharBits(FieldStart(fieldIndex, recordIndex, descriptor), stream,
                FieldCodeAt(descriptor, fieldIndex) - CHAR_CODE_BASE, text);
}

void WriteCharBits(std::size_t bitPos, std::uint8_t* stream, int length, std::string_view text) {
  auto n = static_cast<std::size_t>(length);
  std::size_t used = text.size() < n ? text.size() : n;
  if (used > 0) {
    const void* zero = std::memchr(text.data(), '\0', used);
    if (zero != nullptr) {
      used = static_cast<std::size_t>(static_cast<const char*>(zero) - text.data());
    }
  }
  if ((bitPos & 7) == 0) {
    std::uint8_t* p = stream + (bitPos >> 3);
    if (used > 0) std::memcpy(p, text.data(), used);
    std::memset(p + used, 0, n - used);
    return;
  }
  // Off a byte boundary, seven bytes at a time: 56 bits are the most one insertion is sure to
  // place with a single 64-bit word at any bit offset.
  for (std::size_t m = 0; m < n; m += 7) {
    std::size_t chunk = n - m < 7 ? n - m : 7;
    std::uint8_t bytes[8] = {};
    if (m < used) std::memcpy(bytes, text.data() + m, used - m < chunk ? used - m : chunk);
    InsertBits(bitPos + 8 * m, stream, static_cast<int>(8 * chunk), LoadLittle64(bytes));
  }
}

}  // namespace velk
