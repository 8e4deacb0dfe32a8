#include "platform/text_fold.h"

#include <cstring>

namespace velk {

std::size_t TextFold::Fold(const char* in, std::size_t size, char* out, bool last) {
  if (reachedEnd) return 0;
  char* o = out;
  const char* p = in;
  // Nothing from the 0x1A on is text, so the copy below stops there.
  const char* end = in + size;
  const char* stop = static_cast<const char*>(std::memchr(in, END_OF_TEXT_BYTE, size));
  if (stop != nullptr) end = stop;
  if (heldCr && p < end) {
    heldCr = false;
    if (*p != '\n') *o++ = '\r';
  }
  // Text between CRs is copied as it is, in runs as long as the CRs allow.
  while (p < end) {
    const char* cr =
        static_cast<const char*>(std::memchr(p, '\r', static_cast<std::size_t>(end - p)));
    const char* runEnd = cr == nullptr ? end : cr;
    std::memcpy(o, p, static_cast<std::size_t>(runEnd - p));
    o += runEnd - p;
    if (cr == nullptr) break;
    if (cr + 1 == end) {
      // Whether a LF follows is up to the next chunk (or the 0x1A that ends the text).
      heldCr = true;
      break;
    }
    if (cr[1] != '\n') *o++ = '\r';
    p = cr + 1;
  }
  if (stop != nullptr) reachedEnd = true;
  if ((last || reachedEnd) && heldCr) {
    heldCr = false;
    *o++ = '\r';
  }
  return static_cast<std::size_t>(o - out);
}

}  // namespace velk
