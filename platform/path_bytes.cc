/*
 * Tells valid UTF-8 from other bytes and finds a path's separators through ForEachSingleByte,
 * whose choice of lead bytes can itself rest on IsValidUtf8.
 */
#include "platform/path_bytes.h"

namespace velk {

bool IsValidUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    unsigned char b = static_cast<unsigned char>(text[i]);
    std::size_t extra;
    unsigned int minimum;
    if (b < 0x80) {
      ++i;
      continue;
    } else if (b >= 0xC2 && b <= 0xDF) {
      extra = 1;
      minimum = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
      extra = 2;
      minimum = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
      extra = 3;
      minimum = 0x10000;
    } else {
      return false;
    }
    if (text.size() - i <= extra) return false;
    // Keeps the lead byte's payload bits: for E8 A1 A8 the mask is 0x0F, and the code becomes
    // 0x8868.
    unsigned int code = b & (0x3Fu >> extra);
    for (std::size_t k = 1; k <= extra; ++k) {
      unsigned char c = static_cast<unsigned char>(text[i + k]);
      if ((c & 0xC0) != 0x80) return false;
      code = (code << 6) | (c & 0x3Fu);
    }
    // E0 80 80 decodes to 0, below 0x800, so it is refused.
    if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += extra + 1;
  }
  return true;
}

std::string ToPosixPath(std::string_view path) {
  std::string out(path);
  ForEachSingleByte(path, [&](std::size_t i) {
    if (out[i] == '\\') out[i] = '/';
  });
  return out;
}

bool EndsWithSeparator(std::string_view path) {
  bool last = false;
  // Trail bytes are not visited, so 95 5C leaves last false in code page 932.
  ForEachSingleByte(path, [&](std::size_t i) { last = i + 1 == path.size() && path[i] == '\\'; });
  return last;
}

}  // namespace velk
