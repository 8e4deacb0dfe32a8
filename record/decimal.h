// Decimal numbers in text, the one rule used wherever text becomes a number or back.

#ifndef VELK_RECORD_DECIMAL_H_
#define VELK_RECORD_DECIMAL_H_

#include <cstdint>
#include <string_view>

#include "record/little_words.h"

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

namespace internal {

// True when all four bytes of word are ASCII digits: each byte's high nibble must be 3, before
// and after adding 6 (which lifts ':' and above out of it).  Adding 6 carries into the next byte
// only from a byte of 0xFA or more, whose own high nibble already fails the test.
inline bool FourDigits(std::uint32_t word) {
  constexpr std::uint32_t HIGH_NIBBLES = 0xF0F0F0F0u;
  return ((word & HIGH_NIBBLES) | ((word + 0x06060606u) & HIGH_NIBBLES) >> 4) == 0x33333333u;
}

// The value of four ASCII digits, the first one lowest in word: pairs of digits first, then
// the two pairs, each step a multiply that keeps every partial sum inside its own lanes.
inline std::uint32_t FourDigitsValue(std::uint32_t word) {
  std::uint32_t digits = word - 0x30303030u;
  std::uint32_t pairs = digits * 10 + (digits >> 8);  // bytes 0 and 2 hold 10a + b and 10c + d
  return ((pairs & 0x00FF00FFu) * (1 + (100u << 16))) >> 16;
}

}  // namespace internal

inline std::uint64_t ParseDecimal(std::string_view text) {
  const char* p = text.data();
  const char* end = p + text.size();
  // White space and signs all sort below '0', and most numbers have neither: one comparison
  // rules both out.
  bool negative = false;
  if (p < end && static_cast<unsigned char>(*p) < '0') {
    while (p < end && (*p == ' ' || static_cast<unsigned char>(*p - '\t') <= '\r' - '\t')) ++p;
    if (p < end && (*p == '+' || *p == '-')) {
      negative = *p == '-';
      ++p;
    }
  }
  // Four digits at a time while four bytes of the text are left, then the last few one by one.
  // Accumulating modulo 2^64 four digits at a time gives the same result as one at a time.
  std::uint64_t value = 0;
  while (end - p >= 4) {
    std::uint32_t four = LoadLittle32(p);
    if (!internal::FourDigits(four)) break;
    value = value * 10000 + internal::FourDigitsValue(four);
    p += 4;
  }
  for (; p < end; ++p) {
    unsigned digit = static_cast<unsigned char>(*p) - static_cast<unsigned>('0');
    if (digit > 9) break;
    value = value * 10 + digit;
  }
  return negative ? 0 - value : value;
}

namespace internal {

// Every number below 10^4 as text, made once at compile time: a lookup costs less than working
// out the digits of the short numbers that most fields hold.  Each entry holds the characters
// in its low bytes, the first one lowest; padded keeps the leading zeros of all four places.
constexpr std::uint32_t SMALL_LIMIT = 10000;
struct SmallNumbers {
  std::uint32_t text[SMALL_LIMIT];
  std::uint32_t padded[SMALL_LIMIT];
  std::uint8_t length[SMALL_LIMIT];
  constexpr SmallNumbers() : text(), padded(), length() {
    for (std::uint32_t v = 0; v < SMALL_LIMIT; ++v) {
      std::uint32_t four = 0;
      for (std::uint32_t place = 1000, shift = 0; place > 0; place /= 10, shift += 8) {
        four |= ('0' + v / place % 10) << shift;
      }
      int digits = v >= 1000 ? 4 : v >= 100 ? 3 : v >= 10 ? 2 : 1;
      padded[v] = four;
      length[v] = static_cast<std::uint8_t>(digits);
      text[v] = four >> (8 * (4 - digits));
    }
  }
};
inline constexpr SmallNumbers SMALL_NUMBERS;

// Writes magnitude >= 10^8 at out; returns the end of the number.
char* FormatLongDecimal(std::uint64_t magnitude, char* out);

}  // namespace internal

inline char* FormatDecimal(std::int64_t value, char* out) {
  std::uint64_t magnitude = static_cast<std::uint64_t>(value);
  if (value < 0) {
    *out++ = '-';
    magnitude = 0 - magnitude;
  }
  // Most fields of real records are narrow: up to eight digits come from one or two lookups.
  if (magnitude < internal::SMALL_LIMIT) {
    StoreLittle32(out, internal::SMALL_NUMBERS.text[magnitude]);
    return out + internal::SMALL_NUMBERS.length[magnitude];
  }
  if (magnitude < std::uint64_t{internal::SMALL_LIMIT} * internal::SMALL_LIMIT) {
    auto high = static_cast<std::uint32_t>(magnitude) / internal::SMALL_LIMIT;
    auto low = static_cast<std::uint32_t>(magnitude) % internal::SMALL_LIMIT;
    StoreLittle32(out, internal::SMALL_NUMBERS.text[high]);
    out += internal::SMALL_NUMBERS.length[high];
    StoreLittle32(out, internal::SMALL_NUMBERS.padded[low]);
    return out + 4;
  }
  return internal::FormatLongDecimal(magnitude, out);
}

}  // namespace velk

#endif  // VELK_RECORD_DECIMAL_H_
