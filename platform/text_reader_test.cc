/*
 * Writes small files into a temporary directory and checks the lines TextReader gives for them.
 * Tables of cases state the rules for line ends and byte order marks, and a random test compares
 * the reader with a plain model of the same rules, using tiny chunks.
 */
#include "platform/text_reader.h"

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "platform/text_fold.h"
#include "tests/test_support.h"

namespace velk {
namespace {

std::vector<std::string> ReadAll(const std::string& bytes) {
  testing::ScopedTempDir dir;
  testing::WriteBytes("t.txt", bytes);
  // Declared after dir and so destroyed before it: the file is closed by the time the directory
  // object goes.
  TextReader reader;
  EXPECT_TRUE(reader.Open("t.txt"));
  std::vector<std::string> lines;
  std::string line;
  while (reader.ReadLine(&line)) lines.push_back(line);
  EXPECT_FALSE(reader.failed());
  return lines;
}

using Lines = std::vector<std::string>;

// In "cr cr lf" only the CR right before the LF goes: the line has four bytes, its LF at index 3,
// and is cut to two before the LF is put back.
TEST(TextReader, FoldsLineEnds) {
  struct {
    const char* name;
    std::string bytes;
    Lines lines;
  } cases[] = {
      {"crlf", "a\r\nb\r\n", {"a\n", "b\n"}},
      {"lf", "a\nb", {"a\n", "b"}},
      {"lone cr kept", "a\rb\n", {"a\rb\n"}},
      {"cr cr lf", "a\r\r\n", {"a\r\n"}},
      {"cr at the end", "a\r", {"a\r"}},
      {"1a ends the text",
       "a\nb\x1a"
       "c\nd\n",
       {"a\n", "b"}},
      {"cr before 1a", "a\r\x1a", {"a\r"}},
      {"empty", "", {}},
      {"empty lines", "\n\r\n", {"\n", "\n"}},
  };
  for (const auto& c : cases) EXPECT_EQ(ReadAll(c.bytes), c.lines) << c.name;
}

TEST(TextReader, ReadsLongLinesWholeAndCrLfAcrossChunks) {
  // Lines far longer than any buffer, with CR LF pairs falling on every side of chunk edges.
  std::string bytes;
  Lines expected;
  // Each line takes n + 2 bytes, so the last one starts at byte 208905 and crosses the edges of
  // the default 65536-byte chunks at 262144, 327680 and 393216: ReadLine gathers it from four
  // chunks.
  for (std::size_t n : {4094u, 4095u, 4096u, 65535u, 65536u, 65537u, 200000u}) {
    std::string body(n, 'x');
    // A CR in the middle, followed by an 'x', must survive in every line.
    body[n / 2] = '\r';
    bytes += body + "\r\n";
    expected.push_back(body + "\n");
  }
  EXPECT_EQ(ReadAll(bytes), expected);
}

// From the first byte, past a byte order mark again.
TEST(TextReader, RewindStartsOver) {
  testing::ScopedTempDir dir;
  testing::WriteBytes("t.txt",
                      "\xEF\xBB\xBF"
                      "one\r\ntwo\r\n");
  TextReader reader;
  ASSERT_TRUE(reader.Open("t.txt"));
  std::string line;
  ASSERT_TRUE(reader.ReadLine(&line));
  ASSERT_TRUE(reader.ReadLine(&line));
  // Reaching the end marks the reader as exhausted, which Rewind has to undo before a line can be
  // read again.
  ASSERT_FALSE(reader.ReadLine(&line));
  ASSERT_TRUE(reader.Rewind());
  ASSERT_TRUE(reader.ReadLine(&line));
  EXPECT_EQ(line, "one\n");
}

TEST(TextReader, RefusesWhatIsNotAFile) {
  testing::ScopedTempDir dir;
  testing::MakeDirectory("sub");
  TextReader reader;
  EXPECT_FALSE(reader.Open("missing.txt"));
  EXPECT_FALSE(reader.Open("sub"));
}

// The text-mode rules one byte at a time, the way they are stated.
std::vector<std::string> TextModeModel(const std::string& bytes) {
  std::string text;
  std::size_t i = bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  for (; i < bytes.size() && bytes[i] != END_OF_TEXT_BYTE; ++i) {
    // Only the CR is left out here; its LF is added on the next turn. A CR before a 0x1A or at the
    // very end stays.
    bool crLf = bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n';
    if (!crLf) text += bytes[i];
  }
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t lf = text.find('\n', at);
    std::size_t end = lf == std::string::npos ? text.size() : lf + 1;
    lines.push_back(text.substr(at, end - at));
    at = end;
  }
  return lines;
}

// Random texts of the bytes that matter, read in chunks of a few bytes: wherever the chunks
// part a CR from its LF, the lines are those of the model.
TEST(TextReader, AnyChunksGiveTheLinesOfTheRules) {
  // The fixed seed gives the same texts on every run, so a failing round can be repeated.
  std::mt19937 random(7);
  const char alphabet[] = {'a', '\r', '\n', END_OF_TEXT_BYTE};
  for (int round = 0; round < 5000; ++round) {
    std::string bytes(random() % 12, 'a');
    // END_OF_TEXT_BYTE stands last in the alphabet, so the remainder by 3 leaves it out: two
    // rounds in three are read to their real end.
    for (char& c : bytes) c = alphabet[random() % (round % 3 == 0 ? 4 : 3)];
    if (round % 5 == 0) bytes.insert(0, "\xEF\xBB\xBF");
    testing::ScopedTempDir dir;
    testing::WriteBytes("t.txt", bytes);
    // Chunks of 1 to 4 bytes; with 1, every CR is parted from its LF.
    TextReader reader(1 + random() % 4);
    ASSERT_TRUE(reader.Open("t.txt"));
    Lines lines;
    std::string line;
    while (reader.ReadLine(&line)) lines.push_back(line);
    ASSERT_EQ(lines, TextModeModel(bytes)) << ::testing::PrintToString(bytes);
  }
}

// A file that starts with only part of a mark must lose nothing: the bytes read to look for the
// mark are read again as text, even where, as in "two bytes", that look already met the end of the
// file.
TEST(TextReader, SkipsAByteOrderMarkOnlyAtTheStart) {
  struct {
    const char* name;
    std::string bytes;
    Lines lines;
  } cases[] = {
      {"mark",
       "\xEF\xBB\xBF"
       "1\n",
       {"1\n"}},
      {"mark alone", "\xEF\xBB\xBF", {}},
      {"mark twice",
       "\xEF\xBB\xBF\xEF\xBB\xBF"
       "1",
       {"\xEF\xBB\xBF"
        "1"}},
      {"mark on the second line",
       "1\n\xEF\xBB\xBF"
       "2",
       {"1\n",
        "\xEF\xBB\xBF"
        "2"}},
      {"part of a mark",
       "\xEF\xBB"
       "1\n",
       {"\xEF\xBB"
        "1\n"}},
      {"two bytes", "\xEF\xBB", {"\xEF\xBB"}},
  };
  for (const auto& c : cases) EXPECT_EQ(ReadAll(c.bytes), c.lines) << c.name;
}

}  // namespace
}  // namespace velk
