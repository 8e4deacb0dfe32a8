// How the record printer writes numbers: a table of the text of every number below 10^4 in
// magnitude, and the few ways its loops put a value of each width together from it; and how it
// writes the LFs of CHAR text.  For the printer's sources alone (record_printer.cc, the builds of
// its loop and its lanes).

#ifndef VELK_COMMANDS_PRINTER_DIGITS_H_
#define VELK_COMMANDS_PRINTER_DIGITS_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "record/little_words.h"

namespace velk {

// In a namespace of their own: the builds of the printer's loop in the program
// (record_printer_bmi2.cc) share the one table.
namespace printer_digits {

constexpr std::int64_t SMALL_LIMIT = 10000;

// digits[PADDED + v] is the text of v padded to four digits; the text of v itself is at
// digits[SMALL_LIMIT + v], negative values included.  digits[LONE_TAB] is a tab alone.
constexpr std::int64_t LONE_TAB = 2 * SMALL_LIMIT;
constexpr std::int64_t PADDED = LONE_TAB + 1;

// The text of every number from -9999 to 9999 followed by a tab, the first character lowest and
// the length of the number in the top byte; then a tab alone, with the 1 byte it takes in the top
// byte; then the numbers below 10^4 padded with zeros to four digits, with the tab, and the 5
// bytes they take in the top byte.  One load and one store print up to four digits, a sign and the
// tab; the bytes stored past the tab are overwritten by whatever follows.
struct DigitTable {
  std::uint64_t entries[PADDED + SMALL_LIMIT];
  constexpr DigitTable() : entries() {
    for (std::int64_t v = 1 - SMALL_LIMIT; v < SMALL_LIMIT; ++v) {
      std::uint64_t magnitude = static_cast<std::uint64_t>(v < 0 ? -v : v);
      std::uint64_t four = 0;
      for (std::uint64_t place = 1000, shift = 0; place > 0; place /= 10, shift += 8) {
        four |= ('0' + magnitude / place % 10) << shift;
      }
      std::uint64_t digits = magnitude >= 1000 ? 4 : magnitude >= 100 ? 3 : magnitude >= 10 ? 2 : 1;
      std::uint64_t text = four >> (8 * (4 - digits));
      if (v < 0) {
        text = text << 8 | '-';
        ++digits;  // the sign counts as a character of the text
      }
      entries[SMALL_LIMIT + v] = text | std::uint64_t{'\t'} << (8 * digits) | digits << 56;
      if (v >= 0) entries[PADDED + v] = four | std::uint64_t{'\t'} << 32 | std::uint64_t{5} << 56;
    }
    entries[LONE_TAB] = '\t' | std::uint64_t{1} << 56;
  }
};
inline constexpr DigitTable DIGITS;

// Division of the magnitudes the loops split by a multiply and a shift, with a constant small
// enough for the multiply to take it as an immediate: the compiler's own sequence for an
// unbounded 64-bit value needs a 64-bit constant and a widening multiply.  Exact for every value
// below LIMIT when LIMIT times the constant's excess over 2^SHIFT / DIVISOR stays below the
// weight of the shift's last bit.
// The constant fits 31 bits, so the lanes' 32-bit multiplies take it as well.
template <std::uint64_t DIVISOR, int SHIFT, std::uint64_t LIMIT>
constexpr std::uint64_t Multiplier() {
  constexpr std::uint64_t SCALE = std::uint64_t{1} << SHIFT;
  constexpr std::uint64_t MULTIPLIER = (SCALE + DIVISOR - 1) / DIVISOR;
  static_assert(MULTIPLIER < (std::uint64_t{1} << 31), "an immediate operand");
  static_assert(LIMIT <= (std::uint64_t{1} << 63) / MULTIPLIER, "no overflow");
  static_assert(LIMIT * (MULTIPLIER * DIVISOR - SCALE) < SCALE, "exact below LIMIT");
  return MULTIPLIER;
}
template <std::uint64_t DIVISOR, int SHIFT, std::uint64_t LIMIT>
constexpr std::uint64_t Divide(std::uint64_t v) {
  return v * Multiplier<DIVISOR, SHIFT, LIMIT>() >> SHIFT;
}
// v < 10^8 (and so below every magnitude of up to 26 bits), split at 10^4.
constexpr int HIGH_FOUR_SHIFT = 40;
constexpr std::uint64_t HIGH_FOUR_MULTIPLIER = Multiplier<10000, HIGH_FOUR_SHIFT, 100000000>();
constexpr std::uint64_t HighFour(std::uint64_t v) {
  return Divide<10000, HIGH_FOUR_SHIFT, 100000000>(v);
}
// v < 2^32, split at 10^8.
constexpr int HIGH_TWO_SHIFT = 57;
constexpr std::uint64_t HIGH_TWO_MULTIPLIER =
    Multiplier<100000000, HIGH_TWO_SHIFT, std::uint64_t{1} << 32>();
constexpr std::uint64_t HighTwo(std::uint64_t v) {
  return Divide<100000000, HIGH_TWO_SHIFT, std::uint64_t{1} << 32>(v);
}

// The helpers below take the table as digits, always DIGITS.entries: the printer's loop holds
// its address in a register instead of working it out at every use.
// -10^4 < v < 10^4, its text and the tab.
inline char* PutFour(const std::uint64_t* digits, std::int64_t v, char* out) {
  std::uint64_t entry = digits[v + SMALL_LIMIT];
  StoreLittle64(out, entry);
  return out + (entry >> 56) + 1;
}

// -10^4 < v < 10^4, v not 0, without the tab: the digits (and sign) in front of others.
inline char* PutLeading(const std::uint64_t* digits, std::int64_t v, char* out) {
  std::uint64_t entry = digits[v + SMALL_LIMIT];
  StoreLittle64(out, entry);
  return out + (entry >> 56);
}

// Four digits of v < 10^4 with its leading zeros, then the tab.
inline char* PutPadded(const std::uint64_t* digits, std::uint64_t v, char* out) {
  StoreLittle64(out, digits[PADDED + v]);
  return out + 5;
}

// Four digits of v < 10^4 with its leading zeros, with no tab: more digits follow.
inline char* PutPaddedInside(const std::uint64_t* digits, std::uint64_t v, char* out) {
  StoreLittle64(out, digits[PADDED + v]);
  return out + 4;
}

// All ones for a negative value, else 0.
inline std::uint64_t SignMask(std::int64_t v) { return static_cast<std::uint64_t>(v >> 63); }

// The value of magnitude m with the sign of sign (a SignMask).
inline std::int64_t WithSign(std::uint64_t m, std::uint64_t sign) {
  return static_cast<std::int64_t>((m ^ sign) - sign);
}

// 10^8 <= m < 2^32, with the sign of sign.
inline char* PutTenSigned(const std::uint64_t* digits, std::uint64_t m, std::uint64_t sign,
                          char* out) {
  std::uint64_t top = HighTwo(m);
  std::uint64_t rest = m - top * (SMALL_LIMIT * SMALL_LIMIT);
  std::uint64_t high = HighFour(rest);
  out = PutLeading(digits, WithSign(top, sign), out);
  out = PutPaddedInside(digits, high, out);
  return PutPadded(digits, rest - high * SMALL_LIMIT, out);
}

// When high is 0, first becomes firstIfZero and second secondIfZero, by conditional moves: the
// compiler, which cannot know that high is 0 as often as not, would branch instead.
inline void SelectOnZero(std::uint64_t high, std::uint64_t& first, std::uint64_t firstIfZero,
                         std::uint64_t& second, std::uint64_t secondIfZero) {
#if defined(__x86_64__) && defined(__GNUC__)
  // second is written before every input is read (early clobber), so it shares no register
  // with one; first is written last, so it may share one with high, as it does when it starts
  // as high.
  asm("test %[high], %[high]\n\t"
      "cmovz %[secondIfZero], %[second]\n\t"
      "cmovz %[firstIfZero], %[first]"
      : [first] "+r"(first), [second] "+&r"(second)
      : [high] "r"(high), [firstIfZero] "r"(firstIfZero), [secondIfZero] "r"(secondIfZero)
      : "cc");
#else
  if (high == 0) {
    first = firstIfZero;
    second = secondIfZero;
  }
#endif
}

// The two table entries of a value printed evenly: the text at leadAt (the digits above the last
// four, or the whole value), then the entry restAt places from the lone tab (the last four
// padded, or that tab again).
inline char* PutLeadAndRest(const std::uint64_t* digits, std::int64_t leadAt, std::uint64_t restAt,
                            char* out) {
  std::uint64_t lead = digits[SMALL_LIMIT + leadAt];
  StoreLittle64(out, lead);
  out += lead >> 56;
  std::uint64_t rest = digits[LONE_TAB + restAt];
  StoreLittle64(out, rest);
  return out + (rest >> 56);
}

// v < 10^8, with no branch on how many digits it has: a field's values may fall either side of
// 10^4 in any order, and a mispredicted branch costs more than the few selections here.  The
// digits above the last four, or v itself when it has no more than four, come from the table
// with their tab; then the last four padded, in place of that tab, or when there were none
// above them, the tab again.
inline char* PutEightEvenly(const std::uint64_t* digits, std::uint64_t v, char* out) {
  std::uint64_t high = HighFour(v);
  std::uint64_t low = v - high * SMALL_LIMIT;
  std::uint64_t leadAt = high;
  std::uint64_t restAt = low + 1;  // from the lone tab, which the padded numbers follow
  // The lone tab's 0 is high itself when it is chosen: no constant to load.
  SelectOnZero(high, leadAt, v, restAt, high);
  return PutLeadAndRest(digits, static_cast<std::int64_t>(leadAt), restAt, out);
}

// -2^26 < v < 2^26, with no branch on how many digits it has, as PutEightEvenly: a signed field's
// values fall either side of 10^4 as unpredictably as an unsigned one's.  The sign comes from the
// table with the digits above the last four, or with v itself when it has no more than four.
inline char* PutSignedEightEvenly(const std::uint64_t* digits, std::int64_t v, char* out) {
  std::uint64_t sign = SignMask(v);
  std::uint64_t m = (static_cast<std::uint64_t>(v) ^ sign) - sign;
  std::uint64_t high = HighFour(m);
  std::uint64_t low = m - high * SMALL_LIMIT;
  std::uint64_t leadAt = static_cast<std::uint64_t>(WithSign(high, sign));
  std::uint64_t restAt = low + 1;
  SelectOnZero(high, leadAt, static_cast<std::uint64_t>(v), restAt, high);
  return PutLeadAndRest(digits, static_cast<std::int64_t>(leadAt), restAt, out);
}

// v < 2^32 < 10^10.  Most values of a field this wide have ten digits, and the branch on it
// is mostly right; below, every number of digits is as likely as another.
inline char* PutTen(const std::uint64_t* digits, std::uint64_t v, char* out) {
  if (v >= SMALL_LIMIT * SMALL_LIMIT) return PutTenSigned(digits, v, 0, out);
  return PutEightEvenly(digits, v, out);
}

// -2^31 <= v < 2^31, as PutTen.
inline char* PutSignedTen(const std::uint64_t* digits, std::int64_t v, char* out) {
  std::uint64_t sign = SignMask(v);
  std::uint64_t m = (static_cast<std::uint64_t>(v) ^ sign) - sign;
  if (m >= SMALL_LIMIT * SMALL_LIMIT) return PutTenSigned(digits, m, sign, out);
  return PutSignedEightEvenly(digits, v, out);
}

// Turns each LF of the size bytes at text into CR LF, moving the bytes after it, and returns the
// new size.  Rare enough to be done a byte at a time, from the back.
inline std::size_t ExpandLineFeeds(char* text, std::size_t size) {
  std::size_t to = size + static_cast<std::size_t>(std::count(text, text + size, '\n'));
  std::size_t grown = to;
  for (std::size_t from = size; from-- > 0;) {
    text[--to] = text[from];
    if (text[from] == '\n') text[--to] = '\r';
  }
  return grown;
}

}  // namespace printer_digits
}  // namespace velk

#endif  // VELK_COMMANDS_PRINTER_DIGITS_H_
