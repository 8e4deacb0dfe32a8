// Words of bytes, the first byte lowest, whatever the host's byte order: the record stream's bit
// order is defined on bytes, and text is handled several bytes a turn the same way.
//
// Loads and stores go through memcpy, which the compilers turn into one unaligned move; a
// big-endian host adds a byte swap.  No pointer needs any alignment.

#ifndef VELK_RECORD_LITTLE_WORDS_H_
#define VELK_RECORD_LITTLE_WORDS_H_

#include <cstdint>
#include <cstring>

namespace velk {

// The host's word for the same bytes read as little-endian, and back (the same swap).
template <typename Word>
constexpr Word FromLittle(Word v) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  if constexpr (sizeof v == 8) return __builtin_bswap64(v);
  if constexpr (sizeof v == 4) return __builtin_bswap32(v);
  if constexpr (sizeof v == 2) return __builtin_bswap16(v);
#endif
  return v;
}

// The 8, 4 or 2 bytes at p as one word, p[0] lowest.
inline std::uint64_t LoadLittle64(const void* p) {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return FromLittle(v);
}
inline std::uint32_t LoadLittle32(const void* p) {
  std::uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return FromLittle(v);
}
inline std::uint16_t LoadLittle16(const void* p) {
  std::uint16_t v;
  std::memcpy(&v, p, sizeof v);
  return FromLittle(v);
}

// Stores v at p, its lowest byte at p[0].
inline void StoreLittle64(void* p, std::uint64_t v) {
  v = FromLittle(v);
  std::memcpy(p, &v, sizeof v);
}
inline void StoreLittle32(void* p, std::uint32_t v) {
  v = FromLittle(v);
  std::memcpy(p, &v, sizeof v);
}
inline void StoreLittle16(void* p, std::uint16_t v) {
  v = FromLittle(v);
  std::memcpy(p, &v, sizeof v);
}

// byte in each of the eight bytes of a word: EachByte('\n') is 0x0A0A0A0A0A0A0A0A.
constexpr std::uint64_t EachByte(std::uint8_t byte) { return 0x0101010101010101ull * byte; }

// A word with the top bit of each byte set where word's byte is 0 (test for a given byte b with
// ZeroBytes(word ^ EachByte(b))).  The lowest flagged byte is always a true 0 byte; a flag above
// it may be false (a 0x01 byte just above a 0 byte is flagged too), so only the lowest is to be
// trusted, and flags may be cut off above any byte but never below the lowest.
constexpr std::uint64_t ZeroBytes(std::uint64_t word) {
  return (word - EachByte(1)) & ~word & EachByte(0x80);
}

// The index of the lowest set bit.  Requires: v != 0.
inline int LowestSetBit(std::uint64_t v) {
#if defined(__GNUC__)
  return __builtin_ctzll(v);
#else
  int n = 0;
  while ((v & 1) == 0) {
    v >>= 1;
    ++n;
  }
  return n;
#endif
}

// The index of the lowest 0 byte of word, its bytes counted from the lowest.
// Requires: ZeroBytes(word) != 0.
inline int LowestZeroByte(std::uint64_t word) { return LowestSetBit(ZeroBytes(word)) / 8; }

}  // namespace velk

#endif  // VELK_RECORD_LITTLE_WORDS_H_
