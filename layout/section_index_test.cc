#include "layout/section_index.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "messages/messages.h"
#include "tests/test_support.h"

namespace velk {
namespace {

using testing::CapturedStdout;
using testing::Crlf;
using testing::ScopedTempDir;
using testing::WriteBytes;

// The descriptor bytes of section s, as long as BuildDescriptor says.
std::string Compile(SectionIndex& index, int s) {
  index.current = s;
  RecordDescriptor descriptor;
  descriptor.fill(0xEE);
  int length = index.BuildDescriptor(descriptor);
  return std::string(reinterpret_cast<const char*>(descriptor.data()),
                     static_cast<std::size_t>(length));
}

std::string Bytes(std::vector<int> bytes) {
  std::string out;
  for (int b : bytes) out += static_cast<char>(b);
  return out;
}

int FailureCode(const char* path) {
  try {
    SectionIndex index(path);
  } catch (int code) {
    return code;
  }
  return 0;
}

TEST(SectionIndex, CompilesSectionsToTheirExactDescriptors) {
  ScopedTempDir dir;
  struct {
    const char* name;
    std::string layout;
    std::string descriptor;
  } cases[] = {
      {"every kind", "[S]\nCHAR 3\nINT -5\nINT[4] 2\nSHORT 9\n",
       Bytes({37, 0, 67, 0xFB, 2, 2, 2, 2, 0})},
      {"no field rows", "[S]\n", Bytes({0, 0, 0})},
      {"group without digits", "[S]\nINT[ 2\nINT[x] 2\n", Bytes({0, 0, 0})},
      {"group without bracket", "[S]\nINT[12 1\n",
       Bytes({12, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0})},
      {"group closed", "[S]\nINT[12] -1\n",
       Bytes({12, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0})},
      {"widest fields", "[S]\nINT 63\nINT -63\nCHAR 63\nCHAR 0\n",
       Bytes({0x76, 0x02, 63, 0xC1, 127, 64, 0})},  // 63 + 63 + 504 = 630
      {"width from a sign and digits", "[S]\nINT +7 # seven\nint 3\nINT\t-2,x,y\n",
       Bytes({9, 0, 7, 0xFE, 0})},
      // Unchecked widths keep their low bits, whatever their size.
      {"extreme widths", "[S]\nCHAR 2147483647\nINT -2147483648\nINT 70\n",
       Bytes({0x3E, 0x00, 0x3F, 0x00, 70, 0})},
      // 63000 bits; CHAR[2] is no type word.
      {"wide record", "[S]\nCHAR[2] 3\nINT[1000] 63\n",
       Bytes({0x18, 0xF6}) + std::string(1000, '\x3f') + std::string(1, '\0')},
  };
  for (const auto& c : cases) {
    WriteBytes("t.ini", c.layout);
    SectionIndex index("t.ini");
    EXPECT_EQ(Compile(index, 0), c.descriptor) << c.name;
  }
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

TEST(CheckLayout, ReportsEveryProblemWithFileSectionAndLine) {
  ScopedTempDir dir;
  WriteBytes("t.ini",
             "[A]\n"           // 1
             "INT\n"           // 2  no width
             "INT 0\n"         // 3
             "INT 64\n"        // 4
             "INT -64\n"       // 5
             "CHAR -1\n"       // 6
             "CHAR 64\n"       // 7
             "INT[5000] 1\n"   // 8
             "INT[0] 0\n"      // 9  adds no field: fine
             "INT[2]\n"        // 10 no width
             "SHORT\n"         // 11 ignored
             "[]\n"            // 12
             "[B]\n"           // 13
             "CHAR 63\n"       // 14 504 bits
             "INT[1032] 63\n"  // 15 65520 bits in all
             "INT 16\n"        // 16 65536: too wide
             "INT 1\n"         // 17
             "[C]\n"           // 18
             "INT[4093] 1\n"   // 19
             "INT 1\n"         // 20 field 4094
             "[D]\n"           // 21
             "INT 63\n"        // 22 sound
             "CHAR 0\n");      // 23
  SectionIndex index("t.ini");
  CapturedStdout out;
  EXPECT_FALSE(CheckLayout(index, "t.ini"));
  std::string expected;
  auto add = [&](const char* message, const char* line, const char* section,
                 const char* detail = "") {
    expected += ComposeMessage(message, {"t.ini", line, section, detail});
  };
  add(MSG_LAYOUT_WIDTH_MISSING, "2", "[A]");
  add(MSG_LAYOUT_WIDTH_RANGE, "3", "[A]", "0");
  add(MSG_LAYOUT_WIDTH_RANGE, "4", "[A]", "64");
  add(MSG_LAYOUT_WIDTH_RANGE, "5", "[A]", "-64");
  add(MSG_LAYOUT_WIDTH_RANGE, "6", "[A]", "-1");
  add(MSG_LAYOUT_WIDTH_RANGE, "7", "[A]", "64");
  add(MSG_LAYOUT_COUNT_RANGE, "8", "[A]", "5000");
  add(MSG_LAYOUT_WIDTH_MISSING, "10", "[A]");
  add(MSG_LAYOUT_EMPTY_NAME, "12", "[]");
  add(MSG_LAYOUT_RECORD_TOO_WIDE, "16", "[B]");
  add(MSG_LAYOUT_TOO_MANY_FIELDS, "20", "[C]");
  EXPECT_EQ(out.text(), Crlf(expected));
}

TEST(CheckLayout, AcceptsASoundLayoutSilently) {
  ScopedTempDir dir;
  WriteBytes("t.ini",
             "[A]\nINT 63\nINT -63\nCHAR 0\nCHAR 63\nINT[4089] 1\nOTHER\n"
             "[B]\nCHAR 63\nINT[1032] 63\nINT 15\n");
  SectionIndex index("t.ini");
  CapturedStdout out;
  EXPECT_TRUE(CheckLayout(index, "t.ini"));
  EXPECT_EQ(out.text(), "");
}

TEST(CheckSectionName, ReportsARefusedNameWithItsLine) {
  ScopedTempDir dir;
  WriteBytes("t.ini", "[OK]\n[..\\x]\n");
  SectionIndex index("t.ini");
  CapturedStdout out;
  EXPECT_TRUE(CheckSectionName(index, 0, "t.ini"));
  EXPECT_FALSE(CheckSectionName(index, 1, "t.ini"));
  EXPECT_EQ(out.text(), Crlf(ComposeMessage(MSG_SECTION_NAME_REFUSED, {"t.ini", "2", "[..\\x]"})));
}

}  // namespace
}  // namespace velk
