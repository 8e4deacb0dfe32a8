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
  TextReader reader;
  EXPECT_TRUE(reader.Open("t.txt"));
  std::vector<std::string> lines;
  std::string line;
  while (reader.ReadLine(&line)) lines.push_back(line);
  EXPECT_FALSE(reader.failed());
  return lines;
}

using Lines = std::vector<std::string>;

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
  for (std::size_t n : {4094u, 4095u, 4096u, 65535u, 65536u, 65537u, 200000u}) {
    std::string body(n, 'x');
    body[n / 2] = '\r';
    bytes += body + "\r\n";
    expected.push_back(body + "\n");
  }
  EXPECT_EQ(ReadAll(bytes), expected);
}

TEST(TextReader, RewindStartsOver) {
  testing::ScopedTempDir dir;
  testing::WriteBytes("t.txt", "one\r\ntwo\r\n");
  TextReader reader;
  ASSERT_TRUE(reader.Open("t.txt"));
  std::string line;
  ASSERT_TRUE(reader.ReadLine(&line));
  ASSERT_TRUE(reader.ReadLine(&line));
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

TEST(TextFold, HoldsACrAcrossChunks) {
  TextFold fold;
  char out[8];
  EXPECT_EQ(fold.Fold("a\r", 2, out, false), 1u);
  EXPECT_EQ(fold.Fold("\nb", 2, out, false), 2u);
  EXPECT_EQ(std::string(out, 2), "\nb");
  EXPECT_EQ(fold.Fold("\r", 1, out, false), 0u);
  EXPECT_EQ(fold.Fold("", 0, out, true), 1u);
  EXPECT_EQ(out[0], '\r');
}

// The text-mode rules one byte at a time, the way they are stated.
std::string FoldModel(const std::string& bytes) {
  std::string out;
  for (std::size_t i = 0; i < bytes.size() && bytes[i] != END_OF_TEXT_BYTE; ++i) {
    bool crLf = bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n';
    if (!crLf) out += bytes[i];
  }
  return out;
}

// Random texts of the bytes that matter, cut into chunks of random sizes: whatever the cuts, the
// folded bytes are those of the model.
TEST(TextFold, AnyCutsGiveTheSameTextAsTheRules) {
  std::mt19937 random(7);
  const char alphabet[] = {'a', '\r', '\n', END_OF_TEXT_BYTE};
  for (int round = 0; round < 20000; ++round) {
    std::string bytes(random() % 12, 'a');
    for (char& c : bytes) c = alphabet[random() % (round % 3 == 0 ? 4 : 3)];
    TextFold fold;
    std::string folded;
    std::size_t at = 0;
    for (;;) {
      std::size_t n = std::min<std::size_t>(random() % 4, bytes.size() - at);
      bool last = at + n == bytes.size() && random() % 2 == 0;
      std::vector<char> out(n + 1);
      folded.append(out.data(), fold.Fold(bytes.data() + at, n, out.data(), last));
      at += n;
      if (last) break;
    }
    ASSERT_EQ(folded, FoldModel(bytes)) << ::testing::PrintToString(bytes);
  }
}

}  // namespace
}  // namespace velk
