// Reading a text file line by line in text mode (text_fold.h), lines of any length whole.

#ifndef VELK_PLATFORM_TEXT_READER_H_
#define VELK_PLATFORM_TEXT_READER_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace velk {

class TextReader {
 public:
  // The file is read chunkBytes at a time (>= 1); only tests ask for other than the default.
  explicit TextReader(std::size_t chunkBytes = 64 * 1024);
  ~TextReader();
  TextReader(const TextReader&) = delete;
  TextReader& operator=(const TextReader&) = delete;

  // Opens path (see files.h for paths).  Returns false when it cannot be opened or is not a
  // regular file.
  bool Open(const char* path);

  // Replaces *line with the next line, its LF included when it has one (the last line of a file
  // may lack it).  Returns false, with *line empty, when no text is left.  Takes time in
  // proportion to the line's length, however long.
  bool ReadLine(std::string* line);

  // Starts again from the first byte of the file.  Returns false when that fails.
  bool Rewind();

  // True when reading failed for another reason than the end of the file, or the file was cut
  // while it was read (files.h, CutWhileRead).
  bool failed() const { return readError; }
  // True when it failed because the file was cut while it was read.
  bool cut() const { return cutWhileRead; }

 private:
  bool Start();
  bool Fill();

  std::FILE* file = nullptr;
  std::vector<char> chunk;  // bytes read and not yet returned: [chunkBegin, chunkEnd)
  std::size_t chunkBegin = 0;
  std::size_t chunkEnd = 0;
  bool exhausted = false;
  bool readError = false;
  bool cutWhileRead = false;
  std::int64_t openedSize = -1;  // the file's size before it was read (RegularFileSize)
};

}  // namespace velk

#endif  // VELK_PLATFORM_TEXT_READER_H_
