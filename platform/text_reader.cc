#include "platform/text_reader.h"

#include <cstring>

#include "platform/files.h"

namespace velk {
namespace {

constexpr std::size_t READ_CHUNK_BYTES = 64 * 1024;

}  // namespace

TextReader::TextReader() : raw(READ_CHUNK_BYTES), text(READ_CHUNK_BYTES + 1) {}

TextReader::~TextReader() {
  if (file != nullptr) std::fclose(file);
}

bool TextReader::Open(const char* path) {
  if (file != nullptr) std::fclose(file);
  file = OpenForReading(path);
  fold = TextFold();
  textBegin = textEnd = 0;
  exhausted = readError = false;
  return file != nullptr;
}

bool TextReader::Rewind() {
  if (file == nullptr || std::fseek(file, 0, SEEK_SET) != 0) return false;
  std::clearerr(file);
  fold = TextFold();
  textBegin = textEnd = 0;
  exhausted = readError = false;
  return true;
}

bool TextReader::Fill() {
  textBegin = textEnd = 0;
  if (exhausted || file == nullptr) return false;
  std::size_t got = std::fread(raw.data(), 1, raw.size(), file);
  bool last = got < raw.size();
  if (last) {
    exhausted = true;
    if (std::ferror(file)) readError = true;
  }
  textEnd = fold.Fold(raw.data(), got, text.data(), last);
  if (fold.ended()) exhausted = true;
  return textEnd > 0 || !exhausted;
}

bool TextReader::ReadLine(std::string* line) {
  line->clear();
  for (;;) {
    if (textBegin == textEnd && !Fill()) return !line->empty();
    const char* begin = text.data() + textBegin;
    std::size_t available = textEnd - textBegin;
    const char* lf = static_cast<const char*>(std::memchr(begin, '\n', available));
    if (lf != nullptr) {
      std::size_t n = static_cast<std::size_t>(lf - begin) + 1;
      line->append(begin, n);
      textBegin += n;
      return true;
    }
    line->append(begin, available);
    textBegin = textEnd;
  }
}

}  // namespace velk
