#include "compare/compare_command.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "messages/messages.h"
#include "messages/reason.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/path_bytes.h"

namespace velk {
namespace {

constexpr std::size_t BLOCK_BYTES = 256;
// Many blocks per read: the result is as if read block by block, with a fraction of the calls.
// 64 KiB a file keeps both buffers in the core's cache; reads of 128 KiB and more measured
// several times slower, the copy out of the page cache then missing the cache.
constexpr std::size_t READ_BYTES = 256 * BLOCK_BYTES;

char* FormatHex(std::uint64_t value, char* out) {
  char digits[16];
  int n = 0;
  do {
    digits[n++] = "0123456789abcdef"[value & 15];
    value >>= 4;
  } while (value != 0);
  while (n > 0) *out++ = digits[--n];
  return out;
}

class DifferenceLines {
 public:
  void Add(std::uint64_t offset, unsigned first, unsigned second) {
    if (text.size() > 60 * 1024) Flush();
    char line[40];
    char* p = FormatHex(offset, line);
    *p++ = 'h';
    *p++ = '\t';
    p = FormatHex(first, p);
    *p++ = '\t';
    p = FormatHex(second, p);
    *p++ = '\n';
    text.append(line, static_cast<std::size_t>(p - line));
  }

  void Flush() {
    StdoutWrite(text);
    text.clear();
  }

 private:
  std::string text;
};

void CompareBytes(const unsigned char* a, const unsigned char* b, std::size_t size,
                  std::uint64_t base, DifferenceLines& lines) {
  // Whole words first: identical stretches, the usual case, cost one comparison per 8 bytes.
  std::size_t i = 0;
  while (i < size) {
    if (i + 8 <= size && std::memcmp(a + i, b + i, 8) == 0) {
      i += 8;
      continue;
    }
    std::size_t end = i + 8 < size ? i + 8 : size;
    for (; i < end; ++i) {
      if (a[i] != b[i]) lines.Add(base + i, a[i], b[i]);
    }
  }
}

// What comparing two files found.
struct Comparison {
  std::uint64_t size = 0;  // the first file's bytes up to the end of the last block compared
  bool mismatch = false;   // the lengths differ
  bool differ = false;     // a byte of the blocks compared differs
  int unreadable = 0;      // 1 or 2 when that file failed to read, else 0
  SystemError why;         // why it failed to read
};

// Compares first and second block by block, putting a line for each differing byte in lines.
Comparison CompareFiles(std::FILE* first, std::FILE* second, DifferenceLines& lines) {
  std::vector<unsigned char> bufferA(READ_BYTES), bufferB(READ_BYTES);
  Comparison result;
  std::uint64_t base = 0;  // bytes of full reads before this one
  for (;;) {
    std::size_t gotA = std::fread(bufferA.data(), 1, READ_BYTES, first);
    std::size_t gotB = std::ferror(first) ? 0 : std::fread(bufferB.data(), 1, READ_BYTES, second);
    if (std::ferror(first) || std::ferror(second)) {
      result.why = LastRuntimeError();
      result.unreadable = std::ferror(first) ? 1 : 2;
      return result;
    }
    std::size_t compared = gotA;
    if (gotA != gotB) {
      // Only the blocks both files fill are compared; the block where they part is not.
      std::size_t common = gotA < gotB ? gotA : gotB;
      compared = common / BLOCK_BYTES * BLOCK_BYTES;
      result.mismatch = true;
    }
    if (std::memcmp(bufferA.data(), bufferB.data(), compared) != 0) {
      result.differ = true;
      CompareBytes(bufferA.data(), bufferB.data(), compared, base, lines);
    }
    if (result.mismatch) {
      std::size_t partA = gotA - compared;
      result.size = base + compared + (partA < BLOCK_BYTES ? partA : BLOCK_BYTES);
      return result;
    }
    if (gotA < READ_BYTES) {
      result.size = base + gotA;
      return result;
    }
    base += READ_BYTES;
  }
}

// "サイズ SIZEh SIZE\n": the size in hex, then in decimal.
void PrintSizeLine(std::uint64_t size) {
  char hex[64];
  char* p = FormatHex(size, hex);
  *p++ = 'h';
  *p++ = ' ';
  std::string line = MSG_SIZE_PREFIX;
  line.append(hex, static_cast<std::size_t>(p - hex));
  line += std::to_string(size);
  line += '\n';
  StdoutWrite(line);
}

}  // namespace

int CompareCommand(int count, const char* const* args) {
  if (count < 3) {
    Report(MSG_COMPARE_USAGE);
    return COMPARE_TROUBLE;
  }
  SystemError why;
  std::FILE* first = OpenInputForReading(args[1], &why);
  if (first == nullptr) {
    Report(MSG_FILE_OPEN, {PathAsOpened(args[1]), ReasonText(why)});
    return COMPARE_TROUBLE;
  }
  std::FILE* second = OpenInputForReading(args[2], &why);
  if (second == nullptr || second == first) {
    std::fclose(first);
    if (second == nullptr) {
      Report(MSG_FILE_OPEN, {PathAsOpened(args[2]), ReasonText(why)});
    } else {
      Report(MSG_STDIN_TWICE);  // both name standard input, which has but one stream
    }
    return COMPARE_TROUBLE;
  }

  const std::int64_t openedSizes[] = {RegularFileSize(first), RegularFileSize(second)};
  DifferenceLines lines;
  Comparison result = CompareFiles(first, second, lines);
  // A file cut while it was compared gives a report on neither its old bytes nor its new ones.
  for (int i = 1; i <= 2 && result.unreadable == 0; ++i) {
    if (CutWhileRead(i == 1 ? first : second, openedSizes[i - 1])) {
      result.unreadable = i;
      result.why = CutWhileReadError();
    }
  }
  std::fclose(first);
  std::fclose(second);
  lines.Flush();
  if (result.unreadable != 0) {
    Report(MSG_FILE_READ, {PathAsOpened(args[result.unreadable]), ReasonText(result.why)});
    return COMPARE_TROUBLE;
  }
  if (result.mismatch) StdoutWrite(MSG_SIZE_MISMATCH);
  PrintSizeLine(result.size);
  // A report that did not reach its reader answers nothing, whatever the files hold.
  if (!StdoutFlush()) return COMPARE_TROUBLE;
  return result.mismatch || result.differ ? COMPARE_DIFFERENT : COMPARE_SAME;
}

}  // namespace velk
