// Text mode on reading, done by the program itself so that every platform reads the same
// lines: CR LF reads as LF, a CR not followed by LF is kept, and the byte 0x1A ends the text.

#ifndef VELK_PLATFORM_TEXT_FOLD_H_
#define VELK_PLATFORM_TEXT_FOLD_H_

#include <cstddef>

namespace velk {

constexpr char END_OF_TEXT_BYTE = '\x1a';

// Folds a byte stream handed over in chunks of any size; a CR LF split between two chunks is
// still folded.
class TextFold {
 public:
  // Folds the size bytes at in and writes the result to out, which has room for size + 1 bytes
  // (a CR held back from the previous chunk may come out first).  Pass last = true with the
  // final chunk (possibly empty) so that a held CR is written.  Returns the bytes written.
  std::size_t Fold(const char* in, std::size_t size, char* out, bool last);

  // True once 0x1A has been met; nothing after it is text.
  bool ended() const { return reachedEnd; }

 private:
  bool heldCr = false;
  bool reachedEnd = false;
};

}  // namespace velk

#endif  // VELK_PLATFORM_TEXT_FOLD_H_
