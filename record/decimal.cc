#include "record/decimal.h"

#include <cstring>

namespace velk {

namespace {

// The pairs 00..99: two digits per division halves the divisions.
constexpr char PAIRS[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

inline int LowestSetBit64(std::uint64_t v) {
#if defined(__GNUC__)
  return __builtin_ctzll(v);
#else
  int n = 0;
  for (; (v & 1) == 0; v >>= 1) ++n;
  return n;
#endif
}

inline int DecimalDigits64(std::uint64_t v) {
  int digits = 1;
  for (; v >= 10000; v /= 10000) digits += 4;
  for (; v >= 10; v /= 10) ++digits;
  return digits;
}

// The eight decimal digits of v < 10^8 as byte values 0..9, the first digit in the lowest byte.
// All eight come out of a few multiplications on one 64-bit word, with no branch on their
// values: split into two halves of four digits, then each into pairs, then each pair into
// digits, every step done on all parts at once with a multiply-shift in place of the division.
inline std::uint64_t EightDigits(std::uint32_t v) {
  std::uint64_t merged = (v / 10000) | (std::uint64_t{v % 10000} << 32);
  std::uint64_t hundreds = ((merged * 10486) >> 20) & 0x0000007F0000007Full;
  std::uint64_t pairs = ((merged - 100 * hundreds) << 16) + hundreds;
  std::uint64_t tens = ((pairs * 103) >> 10) & 0x000F000F000F000Full;
  return tens + ((pairs - 10 * tens) << 8);
}

constexpr std::uint64_t ASCII_ZEROS = 0x3030303030303030ull;

// Stores all eight bytes of word at out, the lowest byte first.
inline void StoreEight(char* out, std::uint64_t word) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  word = __builtin_bswap64(word);
#endif
  std::memcpy(out, &word, sizeof word);
}

// The two digits of v < 100, the first in the low byte.
inline std::uint32_t Pair(std::uint32_t v) {
  return static_cast<unsigned char>(PAIRS[2 * v]) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(PAIRS[2 * v + 1])) << 8;
}

// Stores all four bytes of word at out, the lowest byte first.
inline void StoreFour(char* out, std::uint32_t word) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  word = __builtin_bswap32(word);
#endif
  std::memcpy(out, &word, sizeof word);
}

// Writes the digits of v backwards from end, which is digits places past the first.
inline void WriteDigits(std::uint64_t v, char* end) {
  while (v >= 100) {
    auto pair = static_cast<unsigned>(v % 100) * 2;
    v /= 100;
    end -= 2;
    std::memcpy(end, PAIRS + pair, 2);
  }
  if (v >= 10) {
    std::memcpy(end - 2, PAIRS + static_cast<unsigned>(v) * 2, 2);
  } else {
    end[-1] = static_cast<char>('0' + v);
  }
}

}  // namespace

char* FormatDecimal(std::int64_t value, char* out) {
  std::uint64_t magnitude = static_cast<std::uint64_t>(value);
  if (value < 0) {
    *out++ = '-';
    magnitude = 0 - magnitude;
  }
  // Most fields of real records are narrow: up to four digits take two pairs from the table.
  if (magnitude < 10000) {
    auto small = static_cast<std::uint32_t>(magnitude);
    std::uint32_t four = Pair(small / 100) | Pair(small % 100) << 16;
    int digits = 1 + (small >= 10) + (small >= 100) + (small >= 1000);
    StoreFour(out, four >> (8 * (4 - digits)));
    return out + digits;
  }
  // Wider ones, up to 32 bits: their digits are made eight at a time
  // and the leading zeros shifted out, rather than one pair per division.
  if (magnitude < 100000000) {
    std::uint64_t raw = EightDigits(static_cast<std::uint32_t>(magnitude));
    // Leading zeros are the low bytes of raw that are 0; the top byte is flagged so that the
    // number 0 keeps its one digit.
    int zeros = LowestSetBit64(raw | (std::uint64_t{1} << 56)) / 8;
    StoreEight(out, (raw + ASCII_ZEROS) >> (8 * zeros));
    return out + 8 - zeros;
  }
  if (magnitude <= UINT32_MAX) {
    auto small = static_cast<std::uint32_t>(magnitude);
    std::uint32_t head = small / 100000000;
    int digits = head >= 10 ? 10 : 9;
    if (digits == 10) {
      std::memcpy(out, PAIRS + head * 2, 2);
    } else {
      out[0] = static_cast<char>('0' + head);
    }
    StoreEight(out + digits - 8, EightDigits(small % 100000000) + ASCII_ZEROS);
    return out + digits;
  }
  char* end = out + DecimalDigits64(magnitude);
  WriteDigits(magnitude, end);
  return end;
}

}  // namespace velk
