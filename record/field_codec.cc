#include "record/field_codec.h"

#include <cstring>

namespace velk {
namespace {

// Little-endian words whatever the host, since the stream's bit order is defined on bytes.
inline std::uint64_t LoadLittle64(const std::uint8_t* p) {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  v = __builtin_bswap64(v);
#endif
  return v;
}

inline void StoreLittle64(std::uint8_t* p, std::uint64_t v) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  v = __builtin_bswap64(v);
#endif
  std::memcpy(p, &v, sizeof v);
}

inline std::uint64_t LowMask(int bits) { return (std::uint64_t{1} << bits) - 1; }

inline std::size_t FieldStart(int fieldIndex, std::size_t recordIndex,
                              const RecordDescriptor& descriptor) {
  return static_cast<std::size_t>(RecordBits(descriptor)) * recordIndex +
         static_cast<std::size_t>(FieldBitOffset(fieldIndex, descriptor));
}

}  // namespace

std::int64_t ExtractBits(std::size_t bitPos, const std::uint8_t* stream, int width) {
  int bits = width < 0 ? -width : width;
  const std::uint8_t* p = stream + (bitPos >> 3);
  int shift = static_cast<int>(bitPos & 7);
  std::uint64_t v = LoadLittle64(p) >> shift;
  // Up to 7 + 63 bits span nine bytes; the ninth is needed only when the field reaches it.
  if (shift + bits > 64) v |= std::uint64_t{p[8]} << (64 - shift);
  v &= LowMask(bits);
  if (width < 0 && ((v >> (bits - 1)) & 1) != 0) v |= ~LowMask(bits);
  if (bits <= 32) {
    // The record format's integers were 32-bit: an unsigned 32-bit field keeps its signed
    // reading, so all ones is -1.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
  }
  return static_cast<std::int64_t>(v);
}

void InsertBits(std::size_t bitPos, std::uint8_t* stream, int width, std::uint64_t value) {
  int bits = width < 0 ? -width : width;
  std::uint8_t* p = stream + (bitPos >> 3);
  int shift = static_cast<int>(bitPos & 7);
  std::uint64_t mask = LowMask(bits);
  value &= mask;
  std::uint64_t word = LoadLittle64(p);
  word = (word & ~(mask << shift)) | (value << shift);
  StoreLittle64(p, word);
  if (shift + bits > 64) {
    int spill = shift + bits - 64;
    auto spillMask = static_cast<std::uint8_t>(LowMask(spill));
    p[8] = static_cast<std::uint8_t>((p[8] & ~spillMask) | (value >> (64 - shift)));
  }
}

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

void ReadCharBits(std::size_t bitPos, const std::uint8_t* stream, int length, char* out) {
  auto n = static_cast<std::size_t>(length);
  if ((bitPos & 7) == 0) {
    if (n > 0) std::memcpy(out, stream + (bitPos >> 3), n);
  } else {
    for (std::size_t m = 0; m < n; ++m) {
      out[m] = static_cast<char>(ExtractBits(bitPos + 8 * m, stream, 8));
    }
  }
  out[n] = '\0';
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
  for (std::size_t m = 0; m < n; ++m) {
    std::uint8_t byte = m < used ? static_cast<std::uint8_t>(text[m]) : 0;
    InsertBits(bitPos + 8 * m, stream, 8, byte);
  }
}

}  // namespace velk
