// Decimal numbers in text, the one rule used wherever text becomes a number or back.

#ifndef VELK_RECORD_DECIMAL_H_
#define VELK_RECORD_DECIMAL_H_

#include <cstdint>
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
char* FormatDecimal(std::int64_t value, char* out);

// Defined here so that the import, which parses every field of millions of lines, can inline it.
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

}  // namespace velk

#endif  // VELK_RECORD_DECIMAL_H_
