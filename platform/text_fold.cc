#include "platform/text_fold.h"

namespace velk {

std::size_t TextFold::Fold(const char* in, std::size_t size, char* out, bool last) {
  char* o = out;
  for (std::size_t i = 0; i < size && !reachedEnd; ++i) {
    char ch = in[i];
    if (heldCr) {
      heldCr = false;
      if (ch != '\n') *o++ = '\r';
    }
    if (ch == '\r') {
      heldCr = true;
    } else if (ch == END_OF_TEXT_BYTE) {
      reachedEnd = true;
    } else {
      *o++ = ch;
    }
  }
  if ((last || reachedEnd) && heldCr) {
    heldCr = false;
    *o++ = '\r';
  }
  return static_cast<std::size_t>(o - out);
}

}  // namespace velk
