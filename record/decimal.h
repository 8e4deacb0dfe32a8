// Decimal numbers in text, the one rule used wherever text becomes a number or back.

#ifndef VELK_RECORD_DECIMAL_H_
#define VELK_RECORD_DECIMAL_H_

#include <cstdint>
#include <cstring>
#include <string_view>

namespace velk {

// Reads a decimal number the way the program always has: leading white space (space, tab, LF,
// VT, FF, CR) is skipped, then one optional '+' or '-' that must be followed at once by a digit,
// then ASCII digits up to the first other byte.  The digits accumulate modulo 2^64 and the
// result is negated for '-', with no overflow check; text without digits gives 0.  Never fails.
inline std::uint64_t ParseDecimal(std::string_view text);

// ParseDecimal taken modulo 2^32 as a signed 32-bit value, as layout widths and counts are.
inline std::int32_t ParseDecimal32(std::string_view text) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(ParseDecimal(text)));
}

constexpr int MAX_DECIMAL_CHARS = 20;  // "-9223372036854775808"

// Writes value in decimal (a '-' when negative, no leading zeros) at out, which has room for
// MAX_DECIMAL_CHARS bytes.  Returns the end of the number.  The bytes after it, up to out +
// MAX_DECIMAL_CHARS, may be overwritten too; none of them is a terminator to rely on.
inline char* FormatDecimal(std::int64_t value, char* out);

// ParseDecimal and FormatDecimal are defined here so that the import and the dump, which call
// them for every field of millions of records, can inline them.

inline std::uint64_t ParseDecimal(std::string_view text) {
  const char* p = text.data();
  const char* end = p + text.size();
  // White space is rare before a number; one comparison rules it out.
  if (p < end && static_cast<unsigned char>(*p) <= ' ') {
    while (p < end && (*p == ' ' || static_cast<unsigned char>(*p - '\t') <= '\r' - '\t')) ++p;
  }
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) {
    negative = *p == '-';
    ++p;
  }
  std::uint64_t value = 0;
  for (; p < end; ++p) {
    unsigned digit = static_cast<unsigned char>(*p) - static_cast<unsigned>('0');
    if (digit > 9) break;
    value = value * 10 + digit;
  }
  return negative ? 0 - value : value;
}

namespace internal {

// The pairs 00..99: two digits per division halves the divisions.
inline constexpr char PAIRS[] =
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

inline constexpr std::uint64_t ASCII_ZEROS = 0x3030303030303030ull;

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

// Writes magnitude >= 10^8 at out; returns the end of the number.
char* FormatLongDecimal(std::uint64_t magnitude, char* out);

}  // namespace internal

inline char* FormatDecimal(std::int64_t value, char* out) {
  std::uint64_t magnitude = static_cast<std::uint64_t>(value);
  if (value < 0) {
    *out++ = '-';
    magnitude = 0 - magnitude;
  }
  // Most fields of real records are narrow: up to four digits take two pairs from the table.
  if (magnitude < 10000) {
    auto small = static_cast<std::uint32_t>(magnitude);
    std::uint32_t four = internal::Pair(small / 100) | internal::Pair(small % 100) << 16;
    int digits = 1 + (small >= 10) + (small >= 100) + (small >= 1000);
    internal::StoreFour(out, four >> (8 * (4 - digits)));
    return out + digits;
  }
  // Up to eight digits are made at once and the leading zeros shifted out, rather than one pair
  // per division; longer numbers are rare enough to leave to a call.
  if (magnitude < 100000000) {
    std::uint64_t raw = internal::EightDigits(static_cast<std::uint32_t>(magnitude));
    // Leading zeros are the low bytes of raw that are 0; the top byte is flagged so that the
    // number 0 keeps its one digit.
    int zeros = internal::LowestSetBit64(raw | (std::uint64_t{1} << 56)) / 8;
    internal::StoreEight(out, (raw + internal::ASCII_ZEROS) >> (8 * zeros));
    return out + 8 - zeros;
  }
  return internal::FormatLongDecimal(magnitude, out);
}

}  // namespace velk

#endif  // VELK_RECORD_DECIMAL_H_
