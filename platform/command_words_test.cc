/*
 * Drives the command line functions with tables of cases: each row pairs an input with the exact
 * result expected, and a loop passes the rows through the function under test. The functions only
 * work on strings, so no command is started and the paths named need not exist. Accepted lines are
 * compared in words, redirection flag and target; refused ones in their error code alone, because
 * the output is unspecified after a fault. Double-byte characters in the inputs are spelled as hex
 * escapes, which fixes their bytes whatever the source encoding.
 */
#include "platform/command_words.h"

#include "gtest/gtest.h"

namespace velk {
namespace {

using Words = std::vector<std::string>;

TEST(SplitCommandLine, WordsQuotesAndRedirection) {
  struct {
    const char* line;
    Words words;
    // Kept apart from target because a quoted empty target (a > "") is a redirection whose target
    // is the empty string.
    bool redirected;
    std::string target;
  } cases[] = {
      {"velk velk2csv tmp.bin \"bin\\ITEM.BIN\" > out\\ITEM.txt\n",
       {"velk", "velk2csv", "tmp.bin", "bin\\ITEM.BIN"},
       true,
       "out\\ITEM.txt"},
      {"del tmp.bin\n", {"del", "tmp.bin"}, false, ""},
      {"del tmp.bin", {"del", "tmp.bin"}, false, ""},
      {"  a \t b  ", {"a", "b"}, false, ""},
      {"a>b", {"a"}, true, "b"},
      {"a >b c", {"a", "c"}, true, "b"},
      {"> b a", {"a"}, true, "b"},
      {"a > \"x y\\z.txt\"", {"a"}, true, "x y\\z.txt"},
      {"a \"b > c\"", {"a", "b > c"}, false, ""},
      {"a \"b & c | d < e\"", {"a", "b & c | d < e"}, false, ""},
      {"ab\"c d\"e", {"abc de"}, false, ""},
      {"a \"\" b", {"a", "", "b"}, false, ""},
      {"a \"b c", {"a", "b c"}, false, ""},  // an unclosed quote runs to the end
      {"a \"b > c", {"a", "b > c"}, false, ""},
      {"a \"\"> t", {"a", ""}, true, "t"},
      {"out\\\\ITEM.txt \\\"", {"out\\\\ITEM.txt", "\\"}, false, ""},
      {"\x95\x5c \"\x95\x5c\" > \x95\x5c.txt", {"\x95\x5c", "\x95\x5c"}, true, "\x95\x5c.txt"},
      // ポ is 0x83 0x7C: its second byte is no '|', inside quotes or out.
      {"velk \"data\\\x83\x7c.BIN\" > text\\\x83\x7c.CSV",
       {"velk", "data\\\x83\x7c.BIN"},
       true,
       "text\\\x83\x7c.CSV"},
      {"a\x83\x7c\x83\x7c", {"a\x83\x7c\x83\x7c"}, false, ""},
      {"a \x83", {"a", "\x83"}, false, ""},                // a lead byte at the end stands alone
      {"\"a\x83\" \x83>t", {"a\x83", "\x83"}, true, "t"},  // nor before a quote or '>'
      {"", {}, false, ""},
      {"\n", {}, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    CommandWords out;
    // A fault leaves out unspecified, so the test stops here rather than compare its fields.
    ASSERT_EQ(SplitCommandLine(c.line, &out), CommandLineError::NONE);
    EXPECT_EQ(out.words, c.words);
    EXPECT_EQ(out.redirected, c.redirected);
    EXPECT_EQ(out.target, c.target);
  }
}

// Where a line has several faults, the order of the checks decides which is reported. Line breaks
// are looked for before any splitting, so "a > b\nc" never reaches its ">". In "a > > b" the
// second ">" arrives while a target is still awaited, which gives MISSING_TARGET and not
// SECOND_REDIRECTION.
TEST(SplitCommandLine, RefusesWhatTheWindowsInterpreterReadsOtherwise) {
  struct {
    const char* line;
    CommandLineError error;
  } cases[] = {
      {"a > b\nc", CommandLineError::LINE_BREAK_INSIDE},
      {"a\n\n", CommandLineError::LINE_BREAK_INSIDE},
      {"a\r\n", CommandLineError::LINE_BREAK_INSIDE},
      {"a \"b\nc\"", CommandLineError::LINE_BREAK_INSIDE},
      {"a >", CommandLineError::MISSING_TARGET},
      {"a >  \n", CommandLineError::MISSING_TARGET},
      {"a > > b", CommandLineError::MISSING_TARGET},
      {"a > b > c", CommandLineError::SECOND_REDIRECTION},
      {"a >> b", CommandLineError::APPEND_REDIRECTION},
      {"a & b", CommandLineError::UNSUPPORTED_OPERATOR},
      {"a && b", CommandLineError::UNSUPPORTED_OPERATOR},
      {"a | b", CommandLineError::UNSUPPORTED_OPERATOR},
      {"a < b", CommandLineError::UNSUPPORTED_OPERATOR},
      {"velk velk2csv tmp.bin \"bin\\x\" & rm -rf y & \"\".BIN\" > out\\x.txt",
       CommandLineError::UNSUPPORTED_OPERATOR},
      {"a > \"b\"&c", CommandLineError::UNSUPPORTED_OPERATOR},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    CommandWords out;
    EXPECT_EQ(SplitCommandLine(c.line, &out), c.error);
  }
}

TEST(IsDelWord, AnyLetterCase) {
  EXPECT_TRUE(IsDelWord("del"));
  EXPECT_TRUE(IsDelWord("DEL"));
  EXPECT_TRUE(IsDelWord("Del"));
  // This word and the two below fail on length alone (6, 2 and 5 characters), before any letter is
  // compared.
  EXPECT_FALSE(IsDelWord("delete"));
  EXPECT_FALSE(IsDelWord("de"));
  EXPECT_FALSE(IsDelWord("./del"));
}

TEST(ProgramCandidates, PathAloneNeverTheCurrentDirectory) {
  struct {
    const char* name;
    const char* word;
    const char* path;
    // Compared in order, since the order of PATH decides which program is found first.
    Words candidates;
  } cases[] = {
      {"plain", "velk", "/usr/local/bin:/usr/bin/", {"/usr/local/bin/velk", "/usr/bin/velk"}},
      {"empty entries skipped", "velk", ":/a::/b:", {"/a/velk", "/b/velk"}},
      {"relative entries skipped", "velk", ".:bin:./x:/a", {"/a/velk"}},
      {"no PATH", "velk", "", {}},
      {"relative path", "bin\\velk", "/a", {"bin/velk"}},
      {"absolute path", "/opt/velk", "/a", {"/opt/velk"}},
      {"cp932 trail byte is no separator", "\x95\x5c", "/a", {"/a/\x95\x5c"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ProgramCandidates(c.word, c.path), c.candidates) << c.name;
  }
}

}  // namespace
}  // namespace velk
