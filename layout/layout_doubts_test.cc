/*
 * Runs FindLayoutDoubts over small layouts and compares its findings, flattened to strings, with
 * the expected ones. Each string holds the line, the kind as a number, the detail and the value,
 * so one comparison covers the fields and the order of the doubts. Layouts with no doubts are
 * included to catch false alarms.
 */
#include "layout/layout_doubts.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "tests/test_support.h"

namespace velk {
namespace {

using testing::ScopedTempDir;
using testing::WriteBytes;

// Rewrites the same file on each call, so the caller needs a ScopedTempDir in place first.
std::vector<std::string> Doubts(const std::string& layout) {
  WriteBytes("def.ini", layout);
  SectionIndex index("def.ini");
  std::vector<std::string> found;
  for (const LayoutDoubt& d : FindLayoutDoubts(index)) {
    found.push_back(std::to_string(d.line) + " " + std::to_string(static_cast<int>(d.kind)) + " " +
                    d.detail + " " + std::to_string(d.value));
  }
  return found;
}

TEST(FindLayoutDoubts, RowsThatCompileButNotAsMeant) {
  ScopedTempDir dir;
  // The kind numbers are derived from the enum, so reordering its members does not break the
  // expectations.
  const std::string ignored = std::to_string(static_cast<int>(LayoutDoubtKind::ROW_IGNORED));
  const std::string group = std::to_string(static_cast<int>(LayoutDoubtKind::GROUP_COUNT));
  const std::string width = std::to_string(static_cast<int>(LayoutDoubtKind::WIDTH_TRAILING));
  const std::string again = std::to_string(static_cast<int>(LayoutDoubtKind::SECTION_AGAIN));
  struct {
    const char* name;
    std::string layout;
    std::vector<std::string> doubts;
  } cases[] = {
      {"sound rows", "[A]\nINT 8\nINT -8\nCHAR +4\nINT[3] 2\n# INT8 in a comment\n", {}},
      {"other words are plainly other", "[A]\nSHORT 9\nINTERVAL 5\nCHARSET 2\nflags 3\n", {}},
      {"misspelt type words",
       "[A]\nINT8 8\nInt 8\nCHAR16 4\nchar 2\nINT(3) 2\n",
       {"2 " + ignored + " INT8 0", "3 " + ignored + " Int 0", "4 " + ignored + " CHAR16 0",
        "5 " + ignored + " char 0", "6 " + ignored + " INT(3) 0"}},
      {"counts that are not plain",
       "[A]\nINT[0] 8\nINT[x] 8\nINT[3x] 2\nINT[4 2\n",
       {"2 " + group + " INT[0] 0", "3 " + group + " INT[x] 0", "4 " + group + " INT[3x] 3",
        "5 " + group + " INT[4 4"}},
      {"widths with more than digits",
       "[A]\nINT 8.5\nCHAR 8bits\nINT[2] 3x\n",
       {"2 " + width + " 8.5 8", "3 " + width + " 8bits 8", "4 " + width + " 3x 3"}},
      {"a section defined twice", "[A]\nINT 8\n[B]\nINT 8\n[A]\nINT 4\n", {"5 " + again + " A 1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Doubts(c.layout), c.doubts);
  }
}

}  // namespace
}  // namespace velk
