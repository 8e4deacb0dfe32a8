#include "platform/line_block_reader.h"

#include <algorithm>
#include <cstring>

#include "platform/files.h"
#include "platform/text_fold.h"

namespace velk {

LineBlockReader::~LineBlockReader() {
  if (file != nullptr) std::fclose(file);
}

bool LineBlockReader::Open(const char* path) {
  if (file != nullptr) std::fclose(file);
  file = OpenForReading(path);
  // Every read is most of a block: through the stream's own buffer each would take two calls.
  if (file != nullptr) std::setvbuf(file, nullptr, _IONBF, 0);
  carry.clear();
  exhausted = readError = false;
  return file != nullptr;
}

std::size_t LineBlockReader::Read(std::vector<char>* block, std::size_t* size,
                                  std::size_t lineGroup, std::size_t maxLines,
                                  std::size_t targetBytes) {
  // What the last block left over comes first; the file is read straight into the block after it.
  std::size_t used = carry.size();
  if (block->size() < std::max(used, targetBytes) + 1) {
    block->resize(std::max(used, targetBytes) + 1);
  }
  std::copy(carry.begin(), carry.end(), block->begin());
  carry.clear();

  std::size_t lines = 0;     // LFs found
  std::size_t cut = 0;       // just after the last LF that ends a whole group
  std::size_t cutLines = 0;  // the lines before cut
  std::size_t scanned = 0;   // where the search for the next LF goes on
  std::size_t want = targetBytes;
  for (;;) {
    if (!exhausted && used < want) {
      if (block->size() < want + 1) block->resize(want + 1);
      std::size_t got = std::fread(block->data() + used, 1, want - used, file);
      if (got < want - used) {
        exhausted = true;
        if (std::ferror(file)) readError = true;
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
    while (lines < maxLines) {
      const void* lf = std::memchr(text + scanned, '\n', used - scanned);
      if (lf == nullptr) break;
      scanned = static_cast<std::size_t>(static_cast<const char*>(lf) - text) + 1;
      if (++lines % lineGroup == 0) {
        cut = scanned;
        cutLines = lines;
      }
    }
    if (cut > 0 && (lines == maxLines || !exhausted)) break;
    if (exhausted) {
      // The end of the text: every line left, the last one even without its LF.
      cutLines = used > scanned ? lines + 1 : lines;
      cut = used;
      break;
    }
    // Not one group yet: the lines are long, and the block grows until a group fits.
    want = used + targetBytes;
  }
  carry.assign(block->data() + cut, block->data() + used);
  *size = cut;
  return cutLines;
}

}  // namespace velk
