#include "record/decimal.h"

namespace velk {
namespace internal {

char* FormatLongDecimal(std::uint64_t magnitude, char* out) {
  // The last eight digits in two padded groups of four, after the digits in front of them,
  // which themselves take this path once more when there are more than eight of those.
  std::uint64_t high = magnitude / 100000000;
  auto low = static_cast<std::uint32_t>(magnitude % 100000000);
  out = FormatDecimal(static_cast<std::int64_t>(high), out);
  StoreLittle32(out, SMALL_NUMBERS.padded[low / SMALL_LIMIT]);
  StoreLittle32(out + 4, SMALL_NUMBERS.padded[low % SMALL_LIMIT]);
  return out + 8;
}

}  // namespace internal
}  // namespace velk
