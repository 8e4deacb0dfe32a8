#include "commands/layout_walk.h"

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

TEST(LoadCheckedLayout, ReportsEveryProblemWithFileSectionAndLine) {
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
  CapturedStdout out;
  EXPECT_EQ(LoadCheckedLayout("t.ini"), nullptr);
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

TEST(LoadCheckedLayout, AcceptsASoundLayoutSilently) {
  ScopedTempDir dir;
  WriteBytes("t.ini",
             "[A]\nINT 63\nINT -63\nCHAR 0\nCHAR 63\nINT[4089] 1\nOTHER\n"
             "[B]\nCHAR 63\nINT[1032] 63\nINT 15\n");
  CapturedStdout out;
  EXPECT_NE(LoadCheckedLayout("t.ini"), nullptr);
  EXPECT_EQ(out.text(), "");
}

TEST(AcceptSectionName, ReportsARefusedNameWithItsLine) {
  ScopedTempDir dir;
  WriteBytes("t.ini", "[OK]\n[..\\x]\n");
  SectionIndex index("t.ini");
  CapturedStdout out;
  EXPECT_TRUE(AcceptSectionName(index, 0, "t.ini"));
  EXPECT_FALSE(AcceptSectionName(index, 1, "t.ini"));
  EXPECT_EQ(out.text(), Crlf(ComposeMessage(MSG_SECTION_NAME_REFUSED, {"t.ini", "2", "[..\\x]"})));
}

TEST(AcceptDistinctSectionNames, ReportsEachNameThatSectionsShareOnce) {
  ScopedTempDir dir;
  // A and a name one file on Windows.
  WriteBytes("t.ini", "[A]\nINT 1\n[B]\n[a]\n[C]\n\"[B]\"\n[A]\n");
  // ビ is 83 72 and コ 83 52: 72 is 'r' and 52 'R' only as single bytes.
  WriteBytes("u.ini", "[A]\nINT 1\n[B]\n[AB]\n[A ]\n[\x83\x72]\n[\x83\x52]\n");
  SectionIndex shared("t.ini");
  SectionIndex distinct("u.ini");
  CapturedStdout out;
  EXPECT_FALSE(AcceptDistinctSectionNames(shared, "t.ini", ""));
  EXPECT_EQ(out.text(), Crlf(ComposeMessage(MSG_SECTION_TWICE, {"t.ini", "A", "3"}) +
                             ComposeMessage(MSG_SECTION_TWICE, {"t.ini", "B", "2"})));
  CapturedStdout silent;
  EXPECT_TRUE(AcceptDistinctSectionNames(distinct, "u.ini", ""));
  EXPECT_EQ(silent.text(), "");
}

// Windows folds the case of the full-width, Greek and Cyrillic letters and of the Roman numerals
// in file names too, and reads the second copies of the Roman numerals as the first.
TEST(AcceptDistinctSectionNames, FoldsTheDoubleByteLettersOfFileNames) {
  ScopedTempDir dir;
  struct {
    const char* first;
    const char* second;
    bool oneFile;
  } cases[] = {
      {"\x82\x60", "\x82\x81", true},    // Ａ ａ
      {"X\x82\x79", "x\x82\x9a", true},  // XＺ xｚ
      {"\x83\x9f", "\x83\xbf", true},    // Α α
      {"\x83\xb6", "\x83\xd6", true},    // Ω ω
      {"\x84\x40", "\x84\x70", true},    // А а
      {"\x84\x4e", "\x84\x7e", true},    // Н н
      {"\x84\x4f", "\x84\x80", true},    // О о, past the gap at 84 7F
      {"\x84\x60", "\x84\x91", true},    // Я я
      {"\x87\x54", "\xee\xef", true},    // Ⅰ ⅰ
      {"\x87\x5d", "\xfa\x49", true},    // Ⅹ ⅹ
      {"\x87\x54", "\xfa\x4a", true},    // Ⅰ and its second copy
      {"\x82\x60", "A", false},          // Ａ A: the width stays
      {"\x83\x9f", "\x83\xc0", false},   // Α β
      {"\x84\x4e", "\x84\x80", false},   // Н о
      {"\x87\x54", "\xee\xf0", false},   // Ⅰ ⅱ
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.first) + " " + c.second);
    WriteBytes("t.ini", std::string("[") + c.first + "]\nINT 1\n[" + c.second + "]\nINT 1\n");
    SectionIndex index("t.ini");
    CapturedStdout out;
    EXPECT_EQ(AcceptDistinctSectionNames(index, "t.ini", ""), !c.oneFile);
    EXPECT_EQ(out.text(),
              c.oneFile ? Crlf(ComposeMessage(MSG_SECTION_TWICE, {"t.ini", c.first, "2"})) : "");
  }
}

// Windows drops the dots and blanks that end a file name: with no extension after it, or one of
// dots, A. names the file A.
TEST(AcceptDistinctSectionNames, ComparesTheNamesWithTheExtensionAsWindowsEndsAFileName) {
  ScopedTempDir dir;
  WriteBytes("t.ini", "[A]\nINT 1\n[A.]\n\"[A .]\"\n[B..]\n");
  SectionIndex index("t.ini");
  struct {
    const char* extension;
    std::string printed;
  } cases[] = {
      {"", Crlf(ComposeMessage(MSG_SECTION_TWICE, {"t.ini", "A", "3"}))},
      {".", Crlf(ComposeMessage(MSG_SECTION_TWICE, {"t.ini", "A", "3"}))},
      {".txt", ""},
      {".txt.", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.extension);
    CapturedStdout out;
    EXPECT_EQ(AcceptDistinctSectionNames(index, "t.ini", c.extension), c.printed.empty());
    EXPECT_EQ(out.text(), c.printed);
  }
}

TEST(LoadLayoutArgument, PrintsUsageWhenAnArgumentIsMissing) {
  ScopedTempDir dir;
  WriteBytes("t.ini", "[A]\nINT 1\n");
  const char* args[] = {"word", "t.ini", "dir", nullptr};
  {
    CapturedStdout out;
    EXPECT_EQ(LoadLayoutArgument(3, args, 3, "usage\n"), nullptr);
    EXPECT_EQ(out.text(), Crlf("usage\n"));
  }
  CapturedStdout out;
  EXPECT_NE(LoadLayoutArgument(3, args, 2, "usage\n"), nullptr);
  EXPECT_EQ(out.text(), "");
}

TEST(ForEachSection, VisitsAcceptedSectionsInOrderAndStopsWhenTold) {
  ScopedTempDir dir;
  WriteBytes("t.ini", "[A]\n[a|b]\n[C]\n[D]\n");
  SectionIndex index("t.ini");
  struct {
    const char* name;
    SectionOutcome atC;
    std::vector<int> visited;
    SectionOutcome outcome;
  } cases[] = {
      // The refused name fails the walk though every visit was done.
      {"done", SectionOutcome::DONE, {0, 2, 3}, SectionOutcome::FAILED},
      {"failed goes on", SectionOutcome::FAILED, {0, 2, 3}, SectionOutcome::FAILED},
      {"stop", SectionOutcome::STOP, {0, 2}, SectionOutcome::STOP},
  };
  for (const auto& c : cases) {
    CapturedStdout out;
    std::vector<int> visited;
    SectionOutcome outcome = ForEachSection(index, "t.ini", [&](SectionIndex& layout, int s) {
      EXPECT_EQ(layout.current, s) << c.name;
      visited.push_back(s);
      return s == 2 ? c.atC : SectionOutcome::DONE;
    });
    EXPECT_EQ(visited, c.visited) << c.name;
    EXPECT_EQ(outcome, c.outcome) << c.name;
    EXPECT_EQ(out.text(), Crlf(ComposeMessage(MSG_SECTION_NAME_REFUSED, {"t.ini", "2", "[a|b]"})))
        << c.name;
  }
  WriteBytes("sound.ini", "[A]\n[B]\n");
  SectionIndex sound("sound.ini");
  EXPECT_EQ(
      ForEachSection(sound, "sound.ini", [](SectionIndex&, int) { return SectionOutcome::DONE; }),
      SectionOutcome::DONE);
}

}  // namespace
}  // namespace velk
