/*
 * Writes small layout files, indexes them and compares the whole list of problems with an expected
 * one, so a missing, extra or misplaced problem fails the test. The comparison and print functions
 * for LayoutProblem let the test library match vectors of them and show readable differences. Line
 * numbers in the expectations count the section header as a line.
 */
#include "layout/layout_check.h"

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "layout/section_index.h"
#include "tests/test_support.h"

namespace velk {

// Beside the type, where the comparisons find them.
bool operator==(const LayoutProblem& a, const LayoutProblem& b) {
  return a.file == b.file && a.section == b.section && a.line == b.line && a.fault == b.fault &&
         a.detail == b.detail;
}

// The test library finds this by argument-dependent lookup, so it must stay in the namespace of
// LayoutProblem.
void PrintTo(const LayoutProblem& p, std::ostream* out) {
  *out << p.file << ":" << p.line << " " << p.section << " fault " << static_cast<int>(p.fault)
       << " '" << p.detail << "'";
}

namespace {

using testing::CapturedStdout;
using testing::ScopedTempDir;
using testing::WriteBytes;

// Row 2 yields COUNT_RANGE alone: its 99999 fields never enter the totals of [A], so no
// TOO_MANY_FIELDS follows. The last row asks for 1041 * 63 = 65583 bits.
TEST(CheckLayout, ReturnsEachProblemAsDataAndPrintsNothing) {
  ScopedTempDir dir;
  WriteBytes("t.ini",
             "[A]\n"             // 1
             "INT[99999] 1\n"    // 2
             "CHAR 64 wide\n"    // 3
             "[]\n"              // 4
             "INT\n"             // 5
             "[B]\n"             // 6
             "INT[1041] 63\n");  // 7 65583 bits
  SectionIndex index("t.ini");
  // Capture begins before the call to CheckLayout below, so whatever the check printed would show
  // up in the text.
  CapturedStdout out;
  std::vector<LayoutProblem> expected = {
      {"t.ini", "[A]", 2, LayoutFault::COUNT_RANGE, "99999"},
      {"t.ini", "[A]", 3, LayoutFault::WIDTH_RANGE, "64"},
      {"t.ini", "[]", 4, LayoutFault::EMPTY_NAME, ""},
      {"t.ini", "[]", 5, LayoutFault::WIDTH_MISSING, ""},
      {"t.ini", "[B]", 7, LayoutFault::RECORD_TOO_WIDE, ""},
  };
  EXPECT_EQ(CheckLayout(index, "t.ini"), expected);
  EXPECT_EQ(out.text(), "");
}

// The compiler keeps the low 32 bits of a width: these would compile to a width in range.
TEST(CheckLayout, JudgesAWidthAsWrittenNotAsItsLow32Bits) {
  struct Case {
    const char* row;
    const char* width;
  };
  const Case cases[] = {
      {"INT 4294967304", "4294967304"},    // 2^32 + 8
      {"INT -4294967304", "-4294967304"},  // -(2^32 + 8)
      {"INT[2] 4294967297", "4294967297"},
      {"CHAR 4294967299", "4294967299"},
      {"CHAR 18446744073709551619", "18446744073709551619"},  // 2^64 + 3
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    ScopedTempDir dir;
    WriteBytes("t.ini", std::string("[A]\n") + c.row + "\n");
    SectionIndex index("t.ini");
    // The detail must be the cell as written, sign included, not the number it was parsed to.
    std::vector<LayoutProblem> expected = {{"t.ini", "[A]", 2, LayoutFault::WIDTH_RANGE, c.width}};
    EXPECT_EQ(CheckLayout(index, "t.ini"), expected);
  }
}

// Leading zeros leave the magnitude at 0, so a 22-digit 63 is still in range. CHAR 00 passes
// because a byte string may have width 0, which INT may not.
TEST(CheckLayout, TakesWidthsWrittenWithSignsZerosAndBlanks) {
  ScopedTempDir dir;
  WriteBytes("t.ini", "[A]\nINT +8\nINT 0000000000000000000063\nINT -063\nCHAR 00\n");
  SectionIndex index("t.ini");
  EXPECT_EQ(CheckLayout(index, "t.ini"), std::vector<LayoutProblem>());
}

TEST(CheckSectionName, GivesARefusedNameAsAProblemAtItsHeader) {
  ScopedTempDir dir;
  WriteBytes("t.ini", "[OK]\nINT 1\n[a|b]\n");
  SectionIndex index("t.ini");
  EXPECT_FALSE(CheckSectionName(index, 0, "t.ini").has_value());
  std::optional<LayoutProblem> refused = CheckSectionName(index, 1, "t.ini");
  ASSERT_TRUE(refused.has_value());
  // The '|' makes the name unfit as a file name. The problem carries the whole header cell,
  // brackets included, and the header's own line.
  EXPECT_EQ(*refused, (LayoutProblem{"t.ini", "[a|b]", 3, LayoutFault::NAME_REFUSED, ""}));
}

}  // namespace
}  // namespace velk
