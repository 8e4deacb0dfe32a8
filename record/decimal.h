// Decimal numbers in text, the one rule used wherever text becomes a number or back.

#ifndef VELK_RECORD_DECIMAL_H_
#define VELK_RECORD_DECIMAL_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "record/little_words.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace velk {

// Reads a decimal number the way the program always has: leading white space (space, tab, LF,
// VT, FF, CR) is skipped, then one optional '+' or '-' that must be followed at once by a digit,
// then ASCII digits up to the first other byte.  The digits accumulate modulo 2^64 and the
// result is negated for '-', with no overflow check; text without digits gives 0.  Never fails.
inline std::uint64_t ParseDecimal(std::string_view text);

// ParseDecimal for text followed at once by a byte that is no digit, from which on 8 bytes are
// readable (the digits are then read in words that may reach past the text).
inline std::uint64_t ParseDelimitedDecimal(std::string_view text);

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

constexpr std::uint64_t POWERS_OF_TEN[9] = {1,      10,      100,      1000,     10000,
                                            100000, 1000000, 10000000, 100000000};

// The value of eight digits, each byte of digits holding one (0 to 9), the first byte the most
// significant: pairs, then fours, then all eight, each step one multiply that keeps every sum
// inside its own lanes.
inline std::uint64_t EightDigitsValuePortable(std::uint64_t digits) {
  std::uint64_t pairs = (digits * (10 << 8 | 1)) >> 8;
  std::uint64_t fours = ((pairs & 0x00FF00FF00FF00FFull) * (100 << 16 | 1)) >> 16;
  return ((fours & 0x0000FFFF0000FFFFull) * (10000ull << 32 | 1)) >> 32;
}

#if defined(__SSE2__)
// The same in vector lanes, which every x86-64 processor has, for the digits in the low eight
// bytes of lanes: widened to 16 bits, then pairs, fours and all eight each by one multiply-add,
// with no wide constant to load into a general register for any step.
inline std::uint64_t EightDigitsValueOfLanes(__m128i lanes) {
  __m128i wide = _mm_unpacklo_epi8(lanes, _mm_setzero_si128());
  __m128i pairs = _mm_madd_epi16(wide, _mm_set1_epi32(1 << 16 | 10));
  __m128i fours = _mm_madd_epi16(_mm_packs_epi32(pairs, pairs), _mm_set1_epi32(1 << 16 | 100));
  __m128i eight = _mm_madd_epi16(_mm_packs_epi32(fours, fours), _mm_set1_epi32(1 << 16 | 10000));
  return static_cast<std::uint32_t>(_mm_cvtsi128_si32(eight));
}

inline std::uint64_t EightDigitsValueSse2(std::uint64_t digits) {
  return EightDigitsValueOfLanes(_mm_cvtsi64_si128(static_cast<long long>(digits)));
}
#endif

inline std::uint64_t EightDigitsValue(std::uint64_t digits) {
#if defined(__SSE2__)
  return EightDigitsValueSse2(digits);
#else
  return EightDigitsValuePortable(digits);
#endif
}

// The high bit of the bytes of digits, eight bytes less '0' each, that were no digit.  Such a
// byte is 10 or more after taking '0' away, or below 0 and so 0x80 or more; either sets its high
// bit here.  A byte below '0' borrows from the bytes after it, never from those before, so the
// lowest flag is always the first byte that was no digit; flags above it may be false.
constexpr std::uint64_t NotDigits(std::uint64_t digits) {
  return (digits | (digits + EachByte(0x76))) & EachByte(0x80);
}

// Takes the digits among the 8 bytes at p up to the first other byte into *value, as if one at a
// time: value * 10 + digit, modulo 2^64.  Returns how many it took; 8 when more may follow.
inline int TakeEightDigits(const char* p, std::uint64_t* value) {
  std::uint64_t digits = LoadLittle64(p) - EachByte('0');
  std::uint64_t others = NotDigits(digits);
  if (others == 0) {
    *value = *value * 100000000 + EightDigitsValue(digits);
    return 8;
  }
  int count = LowestSetBit(others) / 8;
  if (count == 0) return 0;
  // The digits moved to the top, with zeros before them: the same number.
  *value = *value * POWERS_OF_TEN[count] + EightDigitsValue(digits << (64 - 8 * count));
  return count;
}

// The digits of a run of eight or more, the first eight of them already valued.
inline std::uint64_t LongDigitRunValue(const char* p, std::uint64_t value) {
  for (p += 8; TakeEightDigits(p, &value) == 8;) p += 8;
  return value;
}

// The value of the digits at p up to the first byte that is no digit, modulo 2^64.
// Requires: such a byte, and 8 readable bytes from each digit on.
inline std::uint64_t DigitRunValuePortable(const char* p) {
  // Most runs are shorter than eight digits: one word, with nothing to add it to.  Their length
  // varies from value to value, so it is taken with no branch: the digits move to the top of the
  // word, zeros before them, in two shifts so that a run of none shifts them all out.
  std::uint64_t digits = LoadLittle64(p) - EachByte('0');
  std::uint64_t others = NotDigits(digits);
  if (others == 0) return LongDigitRunValue(p, EightDigitsValuePortable(digits));
  auto digitBits = static_cast<unsigned>(LowestSetBit(others)) & 56;  // 8 for each digit
  return EightDigitsValuePortable((digits << 1) << (63 - digitBits));
}

#if defined(__SSE2__)
// The same in vector lanes from the start: the bytes that are no digit found by comparing, the
// digits moved up by a shift whose count may be the whole lane.
inline std::uint64_t DigitRunValueSse2(const char* p) {
  __m128i digits =
      _mm_sub_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), _mm_set1_epi8('0'));
  // 10 or more once '0' is taken away, unsigned; the upper eight bytes, 0 as loaded, are too.
  __m128i ten = _mm_set1_epi8(10);
  auto others =
      static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(digits, ten), ten)));
  auto count = static_cast<unsigned>(LowestSetBit(others));
  if (count == 8) return LongDigitRunValue(p, EightDigitsValueOfLanes(digits));
  return EightDigitsValueOfLanes(
      _mm_sll_epi64(digits, _mm_cvtsi32_si128(64 - 8 * static_cast<int>(count))));
}
#endif

inline std::uint64_t DigitRunValue(const char* p) {
#if defined(__SSE2__)
  return DigitRunValueSse2(p);
#else
  return DigitRunValuePortable(p);
#endif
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
  // Eight digits at a time while eight bytes of the text are left, then the last few from a copy
  // ended by a 0 byte.
  std::uint64_t value = 0;
  for (;;) {
    if (end - p < 8) {
      char last[8] = {};
      std::memcpy(last, p, static_cast<std::size_t>(end - p));
      internal::TakeEightDigits(last, &value);
      break;
    }
    if (internal::TakeEightDigits(p, &value) < 8) break;
    p += 8;
  }
  return negative ? 0 - value : value;
}

inline std::uint64_t ParseDelimitedDecimal(std::string_view text) {
  // Most numbers start with a digit or a minus sign; the digits end by themselves at the byte
  // after the text.  Blanks, a plus sign and the empty text go the common way.  Signs are mixed
  // in a column of signed values, so the minus is taken with no branch.
  const char* p = text.data();
  auto first = static_cast<unsigned char>(*p);
  if (first < '0' && first != '-') return ParseDecimal(text);
  std::uint64_t negative = first == '-';
  std::uint64_t magnitude = internal::DigitRunValue(p + negative);
  return (magnitude ^ (0 - negative)) + negative;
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
