/*
 * Runs CompareCommand on files written under relative names and checks the whole captured output
 * and the result code. Each test creates its ScopedTempDir before it writes a file. Expected lines
 * end in "\r\n" although the command composes them with "\n", so the helpers here add the "\r"
 * themselves.
 */
#include "compare/compare_command.h"

#include <string>

#include "gtest/gtest.h"
#include "messages/messages.h"
#include "messages/reason.h"
#include "tests/test_support.h"

namespace velk {
namespace {

using testing::CapturedStdout;
using testing::ScopedTempDir;
using testing::WriteBytes;

// Takes both spellings of the size as literals, so a wrong hex conversion in the command cannot be
// mirrored in the expected text.
std::string SizeLine(const std::string& hex, const std::string& dec) {
  return std::string(MSG_SIZE_PREFIX) + hex + "h " + dec + "\r\n";
}

std::string Mismatch() {
  std::string m = MSG_SIZE_MISMATCH;
  // Puts the "\r" just before the last character, which relies on the message ending in its only
  // "\n".
  m.insert(m.size() - 1, "\r");
  return m;
}

struct Compared {
  int result;
  std::string text;
};

Compared Compare(const std::string& a, const std::string& b) {
  WriteBytes("a.bin", a);
  WriteBytes("b.bin", b);
  CapturedStdout out;
  const char* args[] = {"cmp", "a.bin", "b.bin", nullptr};
  int result = CompareCommand(3, args);
  return {result, out.text()};
}

// Byte i is (7 * i + 3) mod 256, so a shorter pattern is a prefix of a longer one and files of
// unequal length differ in length alone.
std::string Pattern(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 7 + 3);
  return s;
}

// For 600 and 280 bytes, one block of 256 is compared and the first file's remaining 344 bytes
// count as at most 256, giving 512. With the files swapped, the remaining 24 count in full, giving
// 280.
TEST(CompareCommand, ReportsLikeBlockByBlock) {
  ScopedTempDir dir;
  std::string p600 = Pattern(600);
  std::string diff = Pattern(300);
  diff[0x1f] = 'B';
  std::string base = Pattern(300);
  base[0x1f] = 'A';
  std::string twoDiffs = Pattern(300000);
  twoDiffs[5] ^= 1;
  // Lies in the fifth read of 64 KiB, so its offset is right only if the base adds up across
  // reads; 1c becomes c, printed without a leading zero.
  twoDiffs[299999] ^= 0x10;
  struct {
    const char* name;
    std::string a, b;
    std::string text;
    int result;
  } cases[] = {
      {"identical 300", Pattern(300), Pattern(300), SizeLine("12c", "300"), COMPARE_SAME},
      {"one byte differs", base, diff, "1fh\t41\t42\r\n" + SizeLine("12c", "300"),
       COMPARE_DIFFERENT},
      {"300 and 280", Pattern(300), Pattern(280), Mismatch() + SizeLine("12c", "300"),
       COMPARE_DIFFERENT},
      {"600 and 280", p600, Pattern(280), Mismatch() + SizeLine("200", "512"), COMPARE_DIFFERENT},
      {"256 and 300", Pattern(256), Pattern(300), Mismatch() + SizeLine("100", "256"),
       COMPARE_DIFFERENT},
      {"280 and 600", Pattern(280), p600, Mismatch() + SizeLine("118", "280"), COMPARE_DIFFERENT},
      {"both empty", "", "", SizeLine("0", "0"), COMPARE_SAME},
      {"256 identical", Pattern(256), Pattern(256), SizeLine("100", "256"), COMPARE_SAME},
      {"empty and 10", "", Pattern(10), Mismatch() + SizeLine("0", "0"), COMPARE_DIFFERENT},
      {"far apart in a big file", Pattern(300000), twoDiffs,
       "5h\t" + std::string("26\t27\r\n") + "493dfh\t" + "1c\tc\r\n" + SizeLine("493e0", "300000"),
       COMPARE_DIFFERENT},
  };
  for (const auto& c : cases) {
    Compared got = Compare(c.a, c.b);
    EXPECT_EQ(got.text, c.text) << c.name;
    EXPECT_EQ(got.result, c.result) << c.name;
  }
}

TEST(CompareCommand, BlockWhereLengthsPartIsNotCompared) {
  ScopedTempDir dir;
  // The common 600 bytes hold two full blocks, so comparing stops at 512 and offset 520 goes
  // unreported; the size is 512 + 188 = 700.
  std::string a = Pattern(700);
  std::string b = a.substr(0, 600);
  a[10] = 'x';   // a full block before the parting block: reported
  a[520] = 'y';  // inside the block where the lengths part: not compared
  b[10] = 'z';
  Compared got = Compare(a, b);
  EXPECT_EQ(got.text, "ah\t78\t7a\r\n" + Mismatch() + SizeLine("2bc", "700"));
}

TEST(CompareCommand, Failures) {
  ScopedTempDir dir;
  WriteBytes("a.bin", "x");
  auto run = [](std::vector<const char*> args) {
    // Counted before the closing null is added, so the command sees only the real words.
    int count = static_cast<int>(args.size());
    args.push_back(nullptr);
    CapturedStdout out;
    int result = CompareCommand(count, args.data());
    return Compared{result, out.text()};
  };
  auto message = [](const char* m, std::initializer_list<std::string_view> args) {
    std::string text = ComposeMessage(m, args);
    text.insert(text.size() - 1, "\r");
    return text;
  };
  Compared none = run({"cmp"});
  EXPECT_EQ(none.result, COMPARE_TROUBLE);
  EXPECT_EQ(none.text, message(MSG_COMPARE_USAGE, {}));
  Compared one = run({"cmp", "a.bin"});
  EXPECT_EQ(one.result, COMPARE_TROUBLE);
  Compared missing = run({"cmp", "a.bin", "nope.bin"});
  EXPECT_EQ(missing.result, COMPARE_TROUBLE);
  EXPECT_EQ(missing.text, message(MSG_FILE_OPEN, {"nope.bin", REASON_NOT_FOUND}));
  Compared first = run({"cmp", "nope.bin", "a.bin"});
  EXPECT_EQ(first.text, message(MSG_FILE_OPEN, {"nope.bin", REASON_NOT_FOUND}));
}

}  // namespace
}  // namespace velk
