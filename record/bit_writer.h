// Writing a bit stream from its first bit on, as the import makes records: each value goes on
// where the one before it ended, so no field is read back from memory, and nothing need be
// cleared first.
//
//   BitWriter writer(stream);
//   writer.Put(value, bits);  // bits <= 56, value < 2^bits
//   ...
//
// Each Put stores a whole word: the buffer must have STREAM_PADDING_BYTES writable bytes past the
// last byte the stream reaches.  The bits after the last one put are 0 up to the end of its byte.

#ifndef VELK_RECORD_BIT_WRITER_H_
#define VELK_RECORD_BIT_WRITER_H_

#include <cstddef>
#include <cstdint>

#include "record/little_words.h"

namespace velk {

class BitWriter {
 public:
  // The most bits one Put takes: with up to 7 bits still pending, they fill 63 bits of a word.
  static constexpr std::size_t MAX_PUT_BITS = 56;

  explicit BitWriter(std::uint8_t* stream) : out(stream) {}

  // Appends the low bits bits of value.  Requires: bits <= MAX_PUT_BITS and value < 2^bits.
  void Put(std::uint64_t value, std::size_t bits) {
    pending |= value << used;
    used += bits;
    // The whole bytes go out now, with no branch on whether a word has filled: the pending
    // bits are stored too, and stored again with what follows them.
    StoreLittle64(out, pending);
    out += used >> 3;
    pending >>= used & ~std::size_t{7};
    used &= 7;
  }

  // Appends count words of 64 bits, each stride words after the one before in from.  The last
  // byte's pending bits are not stored: a Put must come after them before the stream is read.
  void PutWords(const std::uint64_t* from, std::size_t count, std::size_t stride) {
    // The pending bits' count stays as it is, and the shifts with it.  The second goes in two
    // steps, so that none takes 64 bits or more when nothing is pending.
    const std::size_t up = used;
    const std::size_t down = 63 - used;
    std::uint8_t* to = out;
    std::uint64_t rest = pending;
    for (std::size_t i = 0; i < count * stride; i += stride, to += 8) {
      std::uint64_t value = from[i];
      StoreLittle64(to, rest | value << up);
      rest = (value >> 1) >> down;
    }
    out = to;
    pending = rest;
  }

  // Where the stream stands, for a caller that stores whole words of it itself: the byte that
  // holds the next bit, and the bits of it put so far, in its low bits, and how many (0 to 7).
  std::uint8_t* next() const { return out; }
  std::uint64_t pendingBits() const { return pending; }
  std::size_t pendingCount() const { return used; }

  // Goes on after such stores, which have put the stream up to the count low bits of the byte at
  // to, whose bits are those of bits.
  void MoveTo(std::uint8_t* to, std::uint64_t bits, std::size_t count) {
    out = to;
    pending = bits;
    used = count;
  }

  // Appends bits 0 bits.
  void PutZeros(std::size_t bits) {
    for (; bits > MAX_PUT_BITS; bits -= MAX_PUT_BITS) Put(0, MAX_PUT_BITS);
    Put(0, bits);
  }

  // Appends the first bits bits of the stream at from, which has STREAM_PADDING_BYTES readable
  // bytes past them.
  void PutStream(const std::uint8_t* from, std::size_t bits) {
    constexpr std::uint64_t PIECE = (std::uint64_t{1} << MAX_PUT_BITS) - 1;
    for (; bits > MAX_PUT_BITS; bits -= MAX_PUT_BITS, from += MAX_PUT_BITS / 8) {
      Put(LoadLittle64(from) & PIECE, MAX_PUT_BITS);
    }
    Put(LoadLittle64(from) & ~(~std::uint64_t{0} << bits), bits);
  }

 private:
  std::uint8_t* out;          // the byte that holds the next bit
  std::uint64_t pending = 0;  // the bits of that byte put so far, in its low bits
  std::size_t used = 0;       // how many: 0 to 7
};

}  // namespace velk

#endif  // VELK_RECORD_BIT_WRITER_H_
