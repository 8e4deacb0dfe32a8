/*
 * Writes byte strings to a temporary file, reads them back through LineBlockReader until it
 * returns 0 lines, and compares the blocks. ReadBlocks is the path shared by the table, the random
 * and the long-block tests, and it also checks the spare bytes after each Read and that no failure
 * was recorded. The table states exact blocks, while the random test derives what must hold from
 * the text itself. The last test covers an Open that returns false.
 */
#include "platform/line_block_reader.h"

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "tests/test_support.h"

namespace velk {
namespace {

// The line count is kept beside the text because it is not always the number of LFs: a last line
// without one counts too.
struct Block {
  std::string text;
  std::size_t lines;
  bool operator==(const Block& o) const { return text == o.text && lines == o.lines; }
};

std::ostream& operator<<(std::ostream& os, const Block& b) {
  return os << "{\"" << b.text << "\", " << b.lines << "}";
}

std::vector<Block> ReadBlocks(const std::string& bytes, std::size_t group, std::size_t maxLines,
                              std::size_t target) {
  // Declared before the reader, so the reader closes its file before dir is destroyed.
  testing::ScopedTempDir dir;
  testing::WriteBytes("t.txt", bytes);
  LineBlockReader reader;
  EXPECT_TRUE(reader.Open("t.txt"));
  std::vector<Block> blocks;
  std::vector<char> block;
  std::size_t size = 0;
  while (std::size_t lines = reader.Read(&block, &size, group, maxLines, target)) {
    EXPECT_GE(block.size(), size + LINE_BLOCK_SPARE_BYTES);
    // Only the first size bytes are lines; the rest of block is spare room with unspecified
    // values.
    blocks.push_back({std::string(block.data(), size), lines});
    // A block with lines holds at least one byte, so there can be no more blocks than bytes.
    if (blocks.size() > bytes.size() + 1) break;  // never-ending blocks
  }
  EXPECT_FALSE(reader.failed());
  return blocks;
}

using Blocks = std::vector<Block>;

// In the first case the target of 5 reads "a\nb\nc"; the last whole group of 2 ends at offset 4,
// and "c" is carried into the next block. In the second, reads of 3 bytes grow the block to 9
// before its first LF appears.
TEST(LineBlockReader, TakesWholeGroupsOfLines) {
  struct {
    const char* name;
    std::string bytes;
    std::size_t group, maxLines, target;
    Blocks blocks;
  } cases[] = {
      {"groups that fit the target",
       "a\nb\nc\nd\ne\n",
       2,
       100,
       5,
       {{"a\nb\n", 2}, {"c\nd\n", 2}, {"e\n", 1}}},
      {"a long line grows the block", "abcdefgh\nb\n", 1, 100, 3, {{"abcdefgh\n", 1}, {"b\n", 1}}},
      {"at most maxLines", "a\nb\nc\n", 1, 2, 100, {{"a\nb\n", 2}, {"c\n", 1}}},
      {"last line without LF", "a\nb\nc", 2, 100, 100, {{"a\nb\nc", 3}}},
      {"CR LF kept for the taker", "a\r\nb\r\n", 1, 1, 100, {{"a\r\n", 1}, {"b\r\n", 1}}},
      {"1a ends the text",
       "a\nb\x1a"
       "c\nd\n",
       1,
       100,
       100,
       {{"a\nb", 2}}},
      {"1a at the start",
       "\x1a"
       "a\n",
       1,
       100,
       100,
       {}},
      {"empty lines are lines", "\n\n\n", 2, 2, 1, {{"\n\n", 2}, {"\n", 1}}},
      {"a byte order mark first is no text",
       "\xEF\xBB\xBF"
       "a\n\xEF\xBB\xBF\n",
       1,
       100,
       1,
       {{"a\n", 1}, {"\xEF\xBB\xBF\n", 1}}},
      {"a byte order mark alone", "\xEF\xBB\xBF", 1, 1, 1, {}},
      {"a line far longer than the target",
       std::string(100000, 'x') + "\r\ny",
       1,
       16,
       7,
       {{std::string(100000, 'x') + "\r\n", 1}, {"y", 1}}},
      {"empty", "", 16, 16, 64, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ReadBlocks(c.bytes, c.group, c.maxLines, c.target), c.blocks) << c.name;
  }
}

TEST(LineBlockReader, AnyLimitsCutTheTextOnlyAfterLineFeeds) {
  // The fixed seed makes a failing trial number, printed by the checks, point to the same input on
  // the next run.
  std::mt19937 random(7);
  auto pick = [&](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
  };
  for (int trial = 0; trial < 300; ++trial) {
    std::string bytes;
    int lines = pick(0, 200);
    for (int i = 0; i < lines; ++i) {
      // Half the lines are at most 6 bytes and half up to 300, so targets fall both far above and
      // below a line's length.
      bytes += std::string(static_cast<std::size_t>(pick(0, 1) ? pick(0, 6) : pick(0, 300)), 'x');
      // A CR alone ends no line: what follows it belongs to the same line.
      bytes += pick(0, 2) == 0 ? "\r\n" : pick(0, 5) == 0 ? "\r" : "\n";
    }
    if (pick(0, 3) == 0) bytes += "tail";
    std::string text = bytes;
    if (pick(0, 9) == 0)
      bytes.insert(static_cast<std::size_t>(pick(0, static_cast<int>(bytes.size()))),
                   "\x1a"
                   "after\n");
    // Without a 0x1A, find gives npos and substr keeps the whole string.
    text = bytes.substr(0, bytes.find('\x1a'));

    std::size_t group = pick(0, 1) ? 16 : static_cast<std::size_t>(pick(1, 5));
    std::size_t maxLines = group * static_cast<std::size_t>(pick(1, 20));
    auto target = static_cast<std::size_t>(pick(1, 2000));
    Blocks blocks = ReadBlocks(bytes, group, maxLines, target);
    std::string joined;
    for (std::size_t b = 0; b < blocks.size(); ++b) {
      const Block& block = blocks[b];
      joined += block.text;
      std::size_t feeds =
          static_cast<std::size_t>(std::count(block.text.begin(), block.text.end(), '\n'));
      bool last = b + 1 == blocks.size();
      // back() needs a block that is not empty, which holds because ReadBlocks keeps only blocks
      // with at least one line.
      EXPECT_EQ(block.lines, feeds + (block.text.back() != '\n' ? 1 : 0)) << trial;
      EXPECT_LE(block.lines, maxLines) << trial;
      if (!last) {
        EXPECT_EQ(block.text.back(), '\n') << trial;
        EXPECT_EQ(block.lines % group, 0u) << trial;
      }
    }
    EXPECT_EQ(joined, text) << trial;
    // No block stops short: one that could hold more lines holds every group that fits the
    // target, so the next group would not have fitted.
    std::size_t at = 0;
    for (std::size_t b = 0; b + 1 < blocks.size(); ++b) {
      at += blocks[b].text.size();
      // Such a block was ended by maxLines, so the target says nothing about it.
      if (blocks[b].lines == maxLines) continue;
      std::size_t next = at;
      // Moves next past the group that follows the block, or to the end of the text if that comes
      // first. With a target of 5, a block "a\nb\n" followed by "c\nd\n" gives 4 + 4 = 8, which is
      // over the target.
      for (std::size_t k = 0; k < group && next < text.size(); ++k) {
        std::size_t lf = text.find('\n', next);
        next = lf == std::string::npos ? text.size() : lf + 1;
      }
      EXPECT_GT(blocks[b].text.size() + (next - at), target) << trial << " block " << b;
    }
  }
}

// Blocks read at once of thousands of lines, most of them empty: the LFs are counted in runs
// of many bytes, whose running counts must not wrap, and up to the block's last byte.
TEST(LineBlockReader, CountsTheLinesOfLongBlocksOfEmptyLines) {
  // The vector loop sums its counts after 63 steps of 64 bytes, which is 4032 bytes, so the sizes
  // lie on both sides of that limit. Each step can add 4 to a byte's count: 63 steps reach 252,
  // while a 64th would make 256 and wrap to 0.
  for (std::size_t size : {4031u, 4032u, 4033u, 4095u, 4096u, 8191u, 70000u}) {
    std::string bytes(size, '\n');
    for (std::size_t at = 7; at < size; at += 1000) bytes[at] = 'x';
    std::size_t feeds = static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\n'));
    EXPECT_EQ(ReadBlocks(bytes, 1, 1000000, 1000000), (Blocks{{bytes, feeds}})) << size;
  }
}

// The same reader is used twice, so a refused Open must leave it fit for another.
TEST(LineBlockReader, RefusesWhatIsNotAFile) {
  testing::ScopedTempDir dir;
  testing::MakeDirectory("d");
  LineBlockReader reader;
  EXPECT_FALSE(reader.Open("d"));
  EXPECT_FALSE(reader.Open("missing"));
}

}  // namespace
}  // namespace velk
