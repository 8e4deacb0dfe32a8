// Reading a text file line by line in text mode (text_fold.h), lines of any length whole.

#ifndef VELK_PLATFORM_TEXT_READER_H_
#define VELK_PLATFORM_TEXT_READER_H_

#include <cstdio>
#include <string>
#include <vector>

#include "platform/text_fold.h"

namespace velk {

class TextReader {
 public:
  TextReader();
  ~TextReader();
  TextReader(const TextReader&) = delete;
  TextReader& operator=(const TextReader&) = delete;

  // Opens path (see files.h for paths).  Returns false when it cannot be opened or is not a
  // regular file.
  bool Open(const char* path);

  // Replaces *line with the next line, its LF included when it has one (the last line of a file
  // may lack it).  Returns false, with *line empty, when no text is left.
  bool ReadLine(std::string* line);

  // Starts again from the first byte of the file.  Returns false when that fails.
  bool Rewind();

  // True when reading failed for another reason than the end of the file.
  bool failed() const { return readError; }

 private:
  bool Fill();

  std::FILE* file = nullptr;
  TextFold fold;
  std::vector<char> raw;
  std::vector<char> text;  // folded bytes not yet returned: [textBegin, textEnd)
  std::size_t textBegin = 0;
  std::size_t textEnd = 0;
  bool exhausted = false;
  bool readError = false;
};

}  // namespace velk

#endif  // VELK_PLATFORM_TEXT_READER_H_
