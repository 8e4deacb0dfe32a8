// Reading a text file in blocks of many whole lines, for work that takes thousands of lines at
// a time on other threads: the file is read in order on one thread, with as little work per
// byte as reading allows, and each block is worked on wherever it goes.
//
// The lines come as the file holds them, after a byte order mark and up to the 0x1A that ends the
// text (text_fold.h); a CR before a LF is still there, for the taker to read as text mode does
// (TextLineEnd).  A block always ends after a LF or at the end of the text, so a CR LF is never
// split between two blocks.  Lines of any length are read in time in proportion to their length,
// and a block takes memory in proportion to the lines it holds.

#ifndef VELK_PLATFORM_LINE_BLOCK_READER_H_
#define VELK_PLATFORM_LINE_BLOCK_READER_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace velk {

// The bytes a block always has past the lines it holds, free for the taker: room for a 0 byte
// or for loads of a whole vector register that start inside the lines.
constexpr std::size_t LINE_BLOCK_SPARE_BYTES = 64;

class LineBlockReader {
 public:
  LineBlockReader() = default;
  ~LineBlockReader();
  LineBlockReader(const LineBlockReader&) = delete;
  LineBlockReader& operator=(const LineBlockReader&) = delete;

  // Opens path (see files.h for paths).  Returns false when it cannot be opened or is not a
  // regular file.
  bool Open(const char* path);

  // Replaces the first bytes of *block with the next whole lines, each with its LF (the last line
  // of the text may lack it), and returns how many: lineGroup lines at a time, up to maxLines,
  // and no further group once targetBytes are taken; fewer lines only at the end of the text,
  // none when no text is left.  *size is set to the bytes taken; block keeps at least
  // LINE_BLOCK_SPARE_BYTES more, whose values are unspecified.  A block grown far past what it
  // now takes is made small again.  Requires: lineGroup >= 1, maxLines a multiple of it.
  std::size_t Read(std::vector<char>* block, std::size_t* size, std::size_t lineGroup,
                   std::size_t maxLines, std::size_t targetBytes);

  // True when reading failed for another reason than the end of the file, or the file was cut
  // while it was read (files.h, CutWhileRead).
  bool failed() const { return readError; }
  // True when it failed because the file was cut while it was read.
  bool cut() const { return cutWhileRead; }

 private:
  std::FILE* file = nullptr;
  std::vector<char> carry;  // bytes read past the last block's end
  bool exhausted = false;   // the file, or its text, has no more bytes to read
  bool readError = false;
  bool cutWhileRead = false;
  std::int64_t openedSize = -1;  // the file's size before it was read (RegularFileSize)
};

}  // namespace velk

#endif  // VELK_PLATFORM_LINE_BLOCK_READER_H_
