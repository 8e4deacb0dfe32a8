// Reading and writing single fields of records packed in a bit stream (see descriptor.h for the
// bit order).  Integers of 1..63 bits are served at any bit position.
//
// Integer values keep the meaning the record format has always given them: a field of up to 32
// bits reads as a signed 32-bit value, so an unsigned 32-bit field of all ones reads as -1.
// Wider fields read as 64-bit values: unsigned for a positive code, two's complement for a
// negative one.
//
// The codec loads and stores whole 64-bit words, so every buffer handed to it must have
// STREAM_PADDING_BYTES readable and writable bytes past the last byte of any field it holds.
// Stores change only the bits of their own field.

#ifndef VELK_RECORD_FIELD_CODEC_H_
#define VELK_RECORD_FIELD_CODEC_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "record/descriptor.h"
#include "record/little_words.h"

namespace velk {

constexpr std::size_t STREAM_PADDING_BYTES = 8;

// The field of |width| bits at stream bit bitPos; a negative width reads a signed field.
// Requires: 1 <= |width| <= 63.
inline std::int64_t ExtractBits(std::size_t bitPos, const std::uint8_t* stream, int width);

// How an integer field of a given code is read, worked out once: a reader of millions of records
// reads the same few fields over and over.
struct IntReading {
  std::uint64_t mask;     // the field's bits, the low |width| bits
  std::uint64_t signBit;  // the field's top bit if its sign is extended, else 0
  int unusedBits;         // 64 - |width|
};

// Requires: 1 <= |width| <= 63.
constexpr IntReading IntReadingOf(int width) {
  int bits = width < 0 ? -width : width;
  // The record format's integers were 32-bit, so an unsigned 32-bit field keeps its signed
  // reading (all ones is -1); narrower unsigned fields never reach bit 31.
  bool extendSign = width < 0 || bits == 32;
  return {(std::uint64_t{1} << bits) - 1, extendSign ? std::uint64_t{1} << (bits - 1) : 0,
          64 - bits};
}

// ExtractBits for a field whose reading is already known.
inline std::int64_t ExtractBits(std::size_t bitPos, const std::uint8_t* stream,
                                const IntReading& reading);

// Stores the low |width| bits of value at stream bit bitPos; the sign of width does not matter.
// Requires: 1 <= |width| <= 63.
inline void InsertBits(std::size_t bitPos, std::uint8_t* stream, int width, std::uint64_t value);

// Integer field fieldIndex of record recordIndex of the stream.
// Requires: the field is an integer field and the descriptor's codes are valid.
std::int64_t ReadIntField(int fieldIndex, std::size_t recordIndex, const std::uint8_t* stream,
                          const RecordDescriptor& descriptor);

// Copies the bytes of CHAR field fieldIndex of record recordIndex to out and adds a 0 byte.
// Bytes after a 0 inside the field are copied too.  Requires: out has room for 64 bytes.
void ReadCharField(int fieldIndex, std::size_t recordIndex, const std::uint8_t* stream,
                   const RecordDescriptor& descriptor, char* out);

// Stores value into integer field fieldIndex of record recordIndex: its low bits, which for a
// negative value in a signed field is its two's complement in the field's width.
void WriteIntField(int fieldIndex, std::size_t recordIndex, std::uint8_t* stream,
                   const RecordDescriptor& descriptor, std::int64_t value);

// Stores text into CHAR field fieldIndex of record recordIndex: its bytes up to its first 0 byte
// or its end, cut to the field's length and padded with 0 bytes.
void WriteCharField(int fieldIndex, std::size_t recordIndex, std::uint8_t* stream,
                    const RecordDescriptor& descriptor, std::string_view text);

// The same operations for a CHAR field whose stream bit and length are already known, as the
// dump and the import use them with offsets computed once per descriptor.  ReadCharBits returns
// the number of bytes before the first 0 byte (length when there is none): the field's text.
// Requires: out has room for 64 bytes.
inline std::size_t ReadCharBits(std::size_t bitPos, const std::uint8_t* stream, int length,
                                char* out);
inline void WriteCharBits(std::size_t bitPos, std::uint8_t* stream, int length,
                          std::string_view text);

// The per-field operations of the dump and the import are defined here so that their loops,
// which call them once for every field of millions of records, can inline them.

namespace internal {

// IntReadingOf for every width, indexed by the width's low byte as a field code holds it: a store
// finds its field's mask with one load instead of working it out.
struct IntReadings {
  IntReading of[256] = {};
  constexpr IntReadings() {
    for (int width = 1; width <= 63; ++width) {
      of[width] = IntReadingOf(width);
      of[256 - width] = IntReadingOf(-width);
    }
  }
};
inline constexpr IntReadings INT_READINGS;

// The 1 <= count <= 7 bytes at p as a word, the first byte lowest and 0 above them, read without
// touching a byte past them: loads that overlap where count is not a power of two, their shared
// bytes the same in each.
inline std::uint64_t LoadShort(const char* p, std::size_t count) {
  if (count >= 4) {
    return LoadLittle32(p) | std::uint64_t{LoadLittle32(p + count - 4)} << (8 * (count - 4));
  }
  auto byte = [p](std::size_t i) { return std::uint64_t{static_cast<unsigned char>(p[i])}; };
  std::size_t middle = count / 2;
  return byte(0) | byte(middle) << (8 * middle) | byte(count - 1) << (8 * (count - 1));
}

}  // namespace internal

inline std::int64_t ExtractBits(std::size_t bitPos, const std::uint8_t* stream,
                                const IntReading& reading) {
  const std::uint8_t* p = stream + (bitPos >> 3);
  int shift = static_cast<int>(bitPos & 7);
  std::uint64_t v = LoadLittle64(p) >> shift;
  // Up to 7 + 63 bits span nine bytes; the ninth is needed only when the field reaches it.
  if (shift > reading.unusedBits) v |= std::uint64_t{p[8]} << (64 - shift);
  // Flipping the sign bit and taking it away again extends it over all the bits above, with no
  // branch on the field's kind; a signBit of 0 leaves the field as it is.
  v = ((v & reading.mask) ^ reading.signBit) - reading.signBit;
  return static_cast<std::int64_t>(v);
}

inline std::int64_t ExtractBits(std::size_t bitPos, const std::uint8_t* stream, int width) {
  return ExtractBits(bitPos, stream, IntReadingOf(width));
}

inline void InsertBits(std::size_t bitPos, std::uint8_t* stream, int width, std::uint64_t value) {
  const IntReading& reading = internal::INT_READINGS.of[static_cast<std::uint8_t>(width)];
  std::uint8_t* p = stream + (bitPos >> 3);
  int shift = static_cast<int>(bitPos & 7);
  value &= reading.mask;
  std::uint64_t word = LoadLittle64(p);
  word = (word & ~(reading.mask << shift)) | (value << shift);
  StoreLittle64(p, word);
  if (shift > reading.unusedBits) {
    auto spillMask = static_cast<std::uint8_t>(reading.mask >> (64 - shift));
    p[8] = static_cast<std::uint8_t>((p[8] & ~spillMask) | (value >> (64 - shift)));
  }
}

inline std::size_t ReadCharBits(std::size_t bitPos, const std::uint8_t* stream, int length,
                                char* out) {
  // Eight bytes at a time, each word read at its bit offset; the zero-byte test finds the end of
  // the text in the same pass.  Words past the field may write up to 7 bytes beyond it, which
  // the 64 bytes of out always cover (63 bytes and the terminator).
  auto n = static_cast<std::size_t>(length);
  const std::uint8_t* p = stream + (bitPos >> 3);
  int shift = static_cast<int>(bitPos & 7);
  std::size_t text = n;
  for (std::size_t m = 0; m < n; m += 8) {
    std::uint64_t word = LoadLittle64(p + m) >> shift;
    if (shift != 0) word |= std::uint64_t{p[m + 8]} << (64 - shift);
    StoreLittle64(out + m, word);
    if (ZeroBytes(word) != 0 && text == n) {
      std::size_t at = m + static_cast<std::size_t>(LowestZeroByte(word));
      if (at < n) text = at;
    }
  }
  out[n] = '\0';
  return text;
}

inline void WriteCharBits(std::size_t bitPos, std::uint8_t* stream, int length,
                          std::string_view text) {
  // Seven bytes at a time: 56 bits are the most one insertion is sure to place with a single
  // 64-bit word at any bit offset.  The text's end is found in the same pass.
  constexpr std::uint64_t EIGHTH_BYTE_SET = std::uint64_t{1} << 56;
  auto n = static_cast<std::size_t>(length);
  std::size_t used = text.size() < n ? text.size() : n;  // 0 once the text has ended
  for (std::size_t m = 0; m < n; m += 7) {
    std::size_t chunk = n - m < 7 ? n - m : 7;
    std::uint64_t word = 0;
    if (used > m) word = internal::LoadShort(text.data() + m, used - m < chunk ? used - m : chunk);
    // The first 0 byte ends the text: it and every byte after it are stored as 0.  Past the
    // bytes loaded the word is 0 already, so finding a 0 there changes nothing; the eighth byte,
    // never stored, is set so that a 0 is sought among the seven alone.  Only the lowest flagged
    // byte is sure to be a 0 byte: the mask keeps the bytes below it.
    std::uint64_t zeros = ZeroBytes(word | EIGHTH_BYTE_SET);
    word &= ((zeros & (0 - zeros)) >> 7) - 1;
    if (zeros != 0) used = 0;
    InsertBits(bitPos + 8 * m, stream, static_cast<int>(8 * chunk), word);
  }
}

}  // namespace velk

#endif  // VELK_RECORD_FIELD_CODEC_H_
