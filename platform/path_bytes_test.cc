#include "platform/path_bytes.h"

#include "gtest/gtest.h"

namespace velk {
namespace {

TEST(ToPosixPath, TurnsSeparatorsOnly) {
  struct {
    const char* name;
    std::string path;
    std::string posix;
  } cases[] = {
      {"plain", "bin\\ITEM.BIN", "bin/ITEM.BIN"},
      {"no separator", "tmp.bin", "tmp.bin"},
      {"trailing", "out\\", "out/"},
      {"utf-8 表", "data\\\xe8\xa1\xa8\\x", "data/\xe8\xa1\xa8/x"},
      {"cp932 表 keeps its trail byte", "data\\\x95\x5c.BIN", "data/\x95\x5c.BIN"},
      {"cp932 ポ then separator", "\x83\x7c\\a", "\x83\x7c/a"},
      {"cp932 lead byte at the end", "a\\\x95", "a/\x95"},
  };
  for (const auto& c : cases) EXPECT_EQ(ToPosixPath(c.path), c.posix) << c.name;
}

TEST(EndsWithSeparator, KnowsTrailBytes) {
  EXPECT_TRUE(EndsWithSeparator("bin\\"));
  EXPECT_FALSE(EndsWithSeparator("bin"));
  EXPECT_FALSE(EndsWithSeparator(""));
  EXPECT_FALSE(EndsWithSeparator("\x95\x5c"));  // 表 in code page 932
  EXPECT_TRUE(EndsWithSeparator("\x95\x5c\\"));
  EXPECT_TRUE(EndsWithSeparator("\xe8\xa1\xa8\\"));  // 表 in UTF-8, then a separator
}

TEST(EndsWithSeparator, FollowsHowThisPlatformReadsNames) {
  // ぁ in UTF-8 (E3 81 81) and a backslash: valid UTF-8, but in code page 932 the bytes are a
  // double-byte character and then 81 5C (―), whose 0x5C is no separator.
  const char* text = "\xe3\x81\x81\x5c";
#ifdef _WIN32
  // Windows reads every name in its active code page (932 for these tests).
  EXPECT_FALSE(EndsWithSeparator(text));
  EXPECT_TRUE(LeadByteTestFor("abc")(0x95));
#else
  EXPECT_TRUE(EndsWithSeparator(text));
  EXPECT_FALSE(LeadByteTestFor("abc")(0x95));
  EXPECT_TRUE(LeadByteTestFor("\x95\x5c")(0x95));
#endif
}

TEST(IsValidUtf8, RejectsWhatIsNot) {
  EXPECT_TRUE(IsValidUtf8("abc"));
  EXPECT_TRUE(IsValidUtf8("\xe8\xa1\xa8"));
  EXPECT_FALSE(IsValidUtf8("\x95\x5c"));
  EXPECT_FALSE(IsValidUtf8("\xe8\xa1"));      // cut short
  EXPECT_FALSE(IsValidUtf8("\xc0\x80"));      // overlong
  EXPECT_FALSE(IsValidUtf8("\xed\xa0\x80"));  // surrogate
}

}  // namespace
}  // namespace velk
