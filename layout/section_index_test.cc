/*
 * Checks how a layout file is split into sections, how names are cut from header cells, and which
 * codes the constructor throws. The first test reads one file with unusual headers; the second
 * feeds files that cannot be indexed.
 */
#include "layout/section_index.h"

#include "gtest/gtest.h"
#include "tests/test_support.h"

namespace velk {
namespace {

using testing::ScopedTempDir;
using testing::WriteBytes;

// Returns 0 when the file loads, which is distinct from both thrown codes.
int FailureCode(const char* path) {
  try {
    SectionIndex index(path);
  } catch (int code) {
    return code;
  }
  return 0;
}

TEST(SectionIndex, FindsSectionsAndTheirNames) {
  ScopedTempDir dir;
  WriteBytes("t.ini",
             "# data set\n"
             "[ITEM]\nINT 8\nCHAR 2 name\n"
             "[ITEM]\n"
             "[AB\nINT 1\n"
             "[two words]\n"
             "\"[two words]\"\n"
             "[\x95\x5c]\n");
  SectionIndex index("t.ini");
  ASSERT_EQ(index.sectionCount(), 6);
  // Only the first cell counts: unquoted [two words] splits at the blank, and "[two" loses its
  // last byte to give "tw". "[AB" likewise gives "A".
  const char* names[] = {"ITEM", "ITEM", "A", "tw", "two words", "\x95\x5c"};
  int rows[] = {2, 0, 1, 0, 0, 0};
  for (int s = 0; s < 6; ++s) {
    EXPECT_EQ(index.SectionName(s), names[s]) << s;
    EXPECT_EQ(index.RowCount(s), rows[s]) << s;
  }
  EXPECT_STREQ(index.Cell(0, 1, 0), "CHAR");
  EXPECT_STREQ(index.Cell(0, 1, 2), "name");
  EXPECT_EQ(index.Cell(0, 1, 3), nullptr);
  EXPECT_EQ(index.LineNumber(0, -1), 2);
  EXPECT_EQ(index.LineNumber(0, 1), 4);
  index.current = 2;
  EXPECT_STREQ(index.CurrentCell(1, 0), "1");
  EXPECT_EQ(index.CurrentCell(2, 0), nullptr);
}

// A header further down does not rescue field-first.ini, and a file without rows fails the same
// way.
TEST(SectionIndex, FailureCodes) {
  ScopedTempDir dir;
  WriteBytes("field-first.ini", "# x\nINT 8\n[A]\n");
  WriteBytes("comments-only.ini", "# nothing\n\n");
  WriteBytes("empty.ini", "");
  EXPECT_EQ(FailureCode("field-first.ini"), 1);
  EXPECT_EQ(FailureCode("comments-only.ini"), 1);
  EXPECT_EQ(FailureCode("empty.ini"), 1);
  EXPECT_EQ(FailureCode("missing.ini"), 2);
}

}  // namespace
}  // namespace velk
