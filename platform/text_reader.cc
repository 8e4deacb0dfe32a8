/*
 * Reads a file in chunks and hands out its lines in text mode. Open and Rewind both go through
 * Start, which resets the state and skips a byte order mark; ReadLine then takes bytes from the
 * chunk and calls Fill when it is used up. Lines read before a failure are still returned, so
 * failed() is to be asked once ReadLine has returned false.
 */
#include "platform/text_reader.h"

#include <cstring>

#include "platform/files.h"
#include "platform/text_fold.h"

namespace velk {

TextReader::TextReader(std::size_t chunkBytes) : chunk(chunkBytes) {}

TextReader::~TextReader() {
  if (file != nullptr) std::fclose(file);
}

bool TextReader::Open(const char* path) {
  if (file != nullptr) std::fclose(file);
  file = OpenForReading(path);
  return file != nullptr && Start();
}

bool TextReader::Rewind() {
  return file != nullptr && std::fseek(file, 0, SEEK_SET) == 0 && Start();
}

bool TextReader::Start() {
  std::clearerr(file);
  chunkBegin = chunkEnd = 0;
  exhausted = cutWhileRead = false;
  openedSize = RegularFileSize(file);
  // A failure here does not make Open or Rewind return false: it shows in failed(), and Fill then
  // gives no bytes.
  readError = !SkipByteOrderMark(file);
  return true;
}

bool TextReader::Fill() {
  chunkBegin = chunkEnd = 0;
  if (exhausted || readError) return false;
  std::size_t got = std::fread(chunk.data(), 1, chunk.size(), file);
  if (got < chunk.size()) {
    exhausted = true;
    if (std::ferror(file)) {
      readError = true;
    } else if (CutWhileRead(file, openedSize)) {
      readError = cutWhileRead = true;
    }
  }
  // Nothing from the 0x1A on is text.
  const void* stop = std::memchr(chunk.data(), END_OF_TEXT_BYTE, got);
  // With a 0x1A as the chunk's first byte, got becomes 0 and Fill returns false.
  if (stop != nullptr) {
    got = static_cast<std::size_t>(static_cast<const char*>(stop) - chunk.data());
    exhausted = true;
  }
  chunkEnd = got;
  return got > 0 || !exhausted;
}

bool TextReader::ReadLine(std::string* line) {
  line->clear();
  for (;;) {
    // Text gathered without an LF is the last line, returned as it is: "a\r" keeps its CR.
    if (chunkBegin == chunkEnd && !Fill()) return !line->empty();
    const char* begin = chunk.data() + chunkBegin;
    std::size_t available = chunkEnd - chunkBegin;
    const char* lf = static_cast<const char*>(std::memchr(begin, '\n', available));
    if (lf == nullptr) {
      line->append(begin, available);
      chunkBegin = chunkEnd;
      continue;
    }
    auto n = static_cast<std::size_t>(lf - begin) + 1;
    line->append(begin, n);
    chunkBegin += n;
    // The line is whole now, so a CR before its LF is found even when the chunks parted them.
    std::size_t end = TextLineEnd(line->data(), line->size() - 1);
    line->resize(end);
    line->push_back('\n');
    return true;
  }
}

}  // namespace velk
