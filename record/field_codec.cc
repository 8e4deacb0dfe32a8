#include "record/field_codec.h"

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

namespace {

// The 1 <= count <= 7 bytes at p as a word, the first byte lowest and 0 above them, read without
// touching a byte past them: loads that overlap where count is not a power of two, their shared
// bytes the same in each.
std::uint64_t LoadShort(const char* p, std::size_t count) {
  auto byte = [p](std::size_t i) { return std::uint64_t{static_cast<unsigned char>(p[i])}; };
  // Whatever the host's byte order; the compilers make one load of it.
  auto four = [byte](std::size_t i) {
    return byte(i) | byte(i + 1) << 8 | byte(i + 2) << 16 | byte(i + 3) << 24;
  };
  if (count >= 4) return four(0) | four(count - 4) << (8 * (count - 4));
  std::size_t middle = count / 2;
  return byte(0) | byte(middle) << (8 * middle) | byte(count - 1) << (8 * (count - 1));
}

}  // namespace

void WriteCharBits(std::size_t bitPos, std::uint8_t* stream, int length, std::string_view text) {
  // Seven bytes at a time: 56 bits are the most one insertion is sure to place with a single
  // 64-bit word at any bit offset.  The text's end is found in the same pass.
  constexpr std::uint64_t LOW_BITS = 0x0101010101010101ull;
  constexpr std::uint64_t HIGH_BITS = 0x8080808080808080ull;
  constexpr std::uint64_t EIGHTH_BYTE_SET = std::uint64_t{1} << 56;
  auto n = static_cast<std::size_t>(length);
  std::size_t used = text.size() < n ? text.size() : n;  // 0 once the text has ended
  for (std::size_t m = 0; m < n; m += 7) {
    std::size_t chunk = n - m < 7 ? n - m : 7;
    std::uint64_t word = 0;
    if (used > m) word = LoadShort(text.data() + m, used - m < chunk ? used - m : chunk);
    // The first 0 byte ends the text: it and every byte after it are stored as 0.  Past the
    // bytes loaded the word is 0 already, so finding a 0 there changes nothing; the eighth byte,
    // never stored, is set so that a 0 is sought among the seven alone.  The lowest flagged byte
    // is always a true 0 byte (flags above it may be false): the mask keeps the bytes below it.
    std::uint64_t probe = word | EIGHTH_BYTE_SET;
    std::uint64_t zeros = (probe - LOW_BITS) & ~probe & HIGH_BITS;
    word &= ((zeros & (0 - zeros)) >> 7) - 1;
    if (zeros != 0) used = 0;
    InsertBits(bitPos + 8 * m, stream, static_cast<int>(8 * chunk), word);
  }
}

}  // namespace velk
