#include "record/decimal.h"

#include <cstring>

namespace velk {
namespace internal {
namespace {

inline int DecimalDigits64(std::uint64_t v) {
  int digits = 1;
  for (; v >= 10000; v /= 10000) digits += 4;
  for (; v >= 10; v /= 10) ++digits;
  return digits;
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

char* FormatLongDecimal(std::uint64_t magnitude, char* out) {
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

}  // namespace internal
}  // namespace velk
