#include "platform/line_block_reader.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/files.h"
#include "platform/text_fold.h"

namespace velk {

LineBlockReader::~LineBlockReader() {
  if (file != nullptr) std::fclose(file);
}

bool LineBlockReader::Open(const char* path) {
  if (file != nullptr) std::fclose(file);
  file = OpenForReading(path);
  carry.clear();
  exhausted = readError = cutWhileRead = false;
  if (file == nullptr) return false;
  openedSize = RegularFileSize(file);
  // Every read is most of a block: through the stream's own buffer each would take two calls.
  std::setvbuf(file, nullptr, _IONBF, 0);
  if (!SkipByteOrderMark(file)) exhausted = readError = true;
  return true;
}

namespace {

// Makes block hold at least bytes, keeping what it holds.  Growing by doubling keeps the copies of
// a block that grows to hold one long line within twice its length.
void GrowTo(std::vector<char>* block, std::size_t bytes) {
  if (block->size() >= bytes) return;
  if (block->capacity() < bytes) block->reserve(std::max(bytes, 2 * block->capacity()));
  block->resize(bytes);
}

// The number of LFs among the size bytes at text.
std::size_t CountLineFeeds(const char* text, std::size_t size) {
  std::size_t count = 0;
  std::size_t i = 0;
#if defined(__SSE2__)
  // Sixty-four bytes a step, each LF taking 1 from its byte's running count; the counts are
  // summed every 63 steps, before any byte of them could wrap.
  const __m128i lineFeed = _mm_set1_epi8('\n');
  auto lineFeedsAt = [text, lineFeed](std::size_t at) {
    return _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at)), lineFeed);
  };
  while (size - i >= 64) {
    std::size_t steps = std::min<std::size_t>((size - i) / 64, 63);
    __m128i counts = _mm_setzero_si128();
    for (std::size_t step = 0; step < steps; ++step, i += 64) {
      counts = _mm_sub_epi8(counts,
                            _mm_add_epi8(_mm_add_epi8(lineFeedsAt(i), lineFeedsAt(i + 16)),
                                         _mm_add_epi8(lineFeedsAt(i + 32), lineFeedsAt(i + 48))));
    }
    __m128i sums = _mm_sad_epu8(counts, _mm_setzero_si128());
    count += static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) +
             static_cast<std::size_t>(_mm_extract_epi16(sums, 4));
  }
#endif
  return count + static_cast<std::size_t>(std::count(text + i, text + size, '\n'));
}

// The offset of the last LF before offset end.  Requires: there is one.
std::size_t LineFeedBefore(const char* text, std::size_t end) {
  while (text[--end] != '\n') {
  }
  return end;
}

}  // namespace

std::size_t LineBlockReader::Read(std::vector<char>* block, std::size_t* size,
                                  std::size_t lineGroup, std::size_t maxLines,
                                  std::size_t targetBytes) {
  // What the last block left over comes first; the file is read straight into the block after it.
  std::size_t used = carry.size();
  std::size_t want = std::max(used, targetBytes);
  // A block that held a long line gives its memory back once it holds short ones again.
  if (block->size() > 4 * (want + LINE_BLOCK_SPARE_BYTES)) std::vector<char>().swap(*block);
  GrowTo(block, want + LINE_BLOCK_SPARE_BYTES);
  std::copy(carry.begin(), carry.end(), block->begin());
  carry.clear();

  std::size_t lines = 0;      // LFs found
  std::size_t cut = 0;        // just after the last LF that ends a whole group
  std::size_t cutLines = 0;   // the lines before cut
  std::size_t lineStart = 0;  // just after the last LF found
  std::size_t scanned = 0;    // the bytes searched for LFs: each byte is searched once
  for (;;) {
    if (!exhausted && used < want) {
      GrowTo(block, want + LINE_BLOCK_SPARE_BYTES);
      std::size_t got = std::fread(block->data() + used, 1, want - used, file);
      if (got < want - used) {
        exhausted = true;
        if (std::ferror(file)) {
          readError = true;
        } else if (CutWhileRead(file, openedSize)) {
          readError = cutWhileRead = true;
        }
      }
      // Nothing from the 0x1A on is text.
      const void* stop = std::memchr(block->data() + used, END_OF_TEXT_BYTE, got);
      if (stop != nullptr) {
        got = static_cast<std::size_t>(static_cast<const char*>(stop) - (block->data() + used));
        exhausted = true;
      }
      used += got;
    }
    const char* text = block->data();
    // The new bytes' LFs are counted at once; nearly always they are all taken, and only the
    // last of them and the last that ends a group are then looked for, from the back.
    std::size_t found = CountLineFeeds(text + scanned, used - scanned);
    if (found > 0 && lines + found <= maxLines) {
      lines += found;
      std::size_t lf = LineFeedBefore(text, used);
      lineStart = lf + 1;
      std::size_t past = lines % lineGroup;  // the lines after the last whole group
      if (past < found) {
        for (; past > 0; --past) lf = LineFeedBefore(text, lf);
        cut = lf + 1;
        cutLines = lines - lines % lineGroup;
      }
      scanned = used;
    }
    while (lines < maxLines) {
      const void* lf = std::memchr(text + scanned, '\n', used - scanned);
      if (lf == nullptr) {
        scanned = used;
        break;
      }
      lineStart = scanned = static_cast<std::size_t>(static_cast<const char*>(lf) - text) + 1;
      if (++lines % lineGroup == 0) {
        cut = lineStart;
        cutLines = lines;
      }
    }
    if (cut > 0 && (lines == maxLines || !exhausted)) break;
    if (exhausted) {
      // The end of the text: every line left, the last one even without its LF.
      cutLines = used > lineStart ? lines + 1 : lines;
      cut = used;
      break;
    }
    // Not one group yet: the lines are long, and the block grows until a group fits.  It grows a
    // read at a time, so that it ends close to where the group does.
    want = used + targetBytes;
  }
  carry.assign(block->data() + cut, block->data() + used);
  *size = cut;
  return cutLines;
}

}  // namespace velk
