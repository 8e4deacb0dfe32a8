/*
 * Drives the text checker at two levels. The first test hands lines straight to TextChecker
 * through Findings and compares the places and reasons it reports with a table of short texts. The
 * others run TextCheckCommand on small files in a temporary directory and compare its status and
 * its whole output. Expected texts are composed from the message constants, so the tests pin which
 * message appears, with which arguments and in which order, and not its wording.
 */
#include "commands/checks/text_check_command.h"

#include <string>
#include <utility>
#include <vector>

#include "commands/checks/check_support.h"
#include "gtest/gtest.h"
#include "messages/check_messages.h"
#include "messages/messages.h"
#include "messages/reason.h"
#include "platform/path_bytes.h"
#include "tests/test_support.h"

namespace velk {
namespace {

using testing::Crlf;
using testing::MakeDirectory;
using testing::ScopedTempDir;
using testing::WriteBytes;

// A descriptor of the given codes; the width does not matter to the checker.
RecordDescriptor Descriptor(std::vector<int> codes) {
  // Zeroing matters twice: the two width bytes stay 0, and the 0 after the last code ends the
  // field list.
  RecordDescriptor descriptor{};
  for (std::size_t i = 0; i < codes.size(); ++i) {
    // Codes start after the two width bytes. The cast keeps a negative code as its two's
    // complement byte: -8 is stored as 248.
    descriptor[2 + i] = static_cast<std::uint8_t>(codes[i]);
  }
  return descriptor;
}

// The findings of text, split into lines as text mode reads them, as "LINE:COLUMN: reason".
std::vector<std::string> Findings(const RecordDescriptor& descriptor, const std::string& text) {
  std::vector<std::string> found;
  // The callback appends to found by reference, so the vector keeps the order in which the checker
  // reports.
  TextChecker checker(descriptor, [&found](const TextFinding& f) {
    found.push_back(std::to_string(f.line) + ":" + std::to_string(f.column) + ": " + f.reason);
  });
  // Each piece keeps its line feed, and a last line without one is passed as it is: "1\t2\n1"
  // gives "1\t2\n" and "1". An empty text makes no call to CheckLine.
  for (std::size_t at = 0; at < text.size();) {
    std::size_t lf = text.find('\n', at);
    std::size_t end = lf == std::string::npos ? text.size() : lf + 1;
    checker.CheckLine(text.substr(at, end - at));
    at = end;
  }
  // Has to follow the last line: that a quote is never closed can be known only when no more lines
  // come.
  checker.Finish();
  return found;
}

// The parentheses make a std::string of ": " + reason first; place + ": " would add two pointers
// and not compile.
std::string At(const char* place, const std::string& reason) { return place + (": " + reason); }

std::string Reason(const char* finding, std::initializer_list<std::string_view> args = {}) {
  return ComposeMessage(finding, args);
}

// A row without findings is text that packs as written. The last argument of FINDING_OUT_OF_RANGE
// is the value cut to the field's bits: in 8 bits 256 gives 0, -129 gives 127, and
// 18446744073709551617, which is 2^64 + 1, gives 1. The last argument of FINDING_NOT_A_NUMBER is
// the number read before the text stops being one: 1 for "1e3", 0 for "abc".
TEST(TextChecker, TextsThatWouldNotPackAsWritten) {
  constexpr int INT8 = 8;
  constexpr int SINT8 = -8;
  // A text code is 64 plus the length in bytes, so 67 is CHAR 3.
  constexpr int CHAR3 = 64 + 3;
  struct {
    const char* name;
    std::vector<int> codes;
    // A std::string can hold a 0 byte; the row that has one gives its length, 6, because a plain
    // literal would end at the 0.
    std::string text;
    std::vector<std::string> findings;
  } cases[] = {
      {"what the dump writes", {INT8, SINT8, CHAR3}, "255\t-128\tabc\n0\t127\t\n", {}},
      {"quoted fields, leading zeros, blanks", {INT8, CHAR3}, "\"007\",\" a\"\n +5 ,x\n", {}},
      {"unsigned 32 bits written signed or not", {32}, "-1\n4294967295\n", {}},
      {"empty integer", {INT8, INT8}, "\t5\n", {}},
      {"too large",
       {INT8},
       "256\n",
       {At("1:1", Reason(FINDING_OUT_OF_RANGE, {"256", "INT 8", "0", "255", "0"}))}},
      {"negative in an unsigned field",
       {INT8},
       "-1\n",
       {At("1:1", Reason(FINDING_OUT_OF_RANGE, {"-1", "INT 8", "0", "255", "255"}))}},
      {"too small for a signed field",
       {SINT8},
       "x\t\n-129\n",
       {At("1:1", Reason(FINDING_NOT_A_NUMBER, {"x", "0"})),
        At("1:3", Reason(FINDING_TOO_MANY_FIELDS, {"1", "2"})),
        At("2:1", Reason(FINDING_OUT_OF_RANGE, {"-129", "INT -8", "-128", "127", "127"}))}},
      {"past 64 bits",
       {INT8},
       "18446744073709551617\n",
       {At("1:1",
           Reason(FINDING_OUT_OF_RANGE, {"18446744073709551617", "INT 8", "0", "255", "1"}))}},
      {"not numbers",
       {INT8, INT8, INT8},
       "abc\t1e3\t- 5\n",
       {At("1:1", Reason(FINDING_NOT_A_NUMBER, {"abc", "0"})),
        At("1:5", Reason(FINDING_NOT_A_NUMBER, {"1e3", "1"})),
        At("1:9", Reason(FINDING_NOT_A_NUMBER, {"- 5", "0"}))}},
      {"text too long",
       {CHAR3},
       "abcd\n",
       {At("1:1", Reason(FINDING_TEXT_TOO_LONG, {"abcd", "CHAR 3", "abc"}))}},
      {"control bytes in a text are spelled out, as lone CR line ends leave them",
       {INT8, INT8, CHAR3},
       "1\r2\t\"a\tb\"c\t\"x\ty\rz\"\n",
       {At("1:1", Reason(FINDING_NOT_A_NUMBER, {"1\\r2", "1"})),
        At("1:5", Reason(FINDING_QUOTE_INSIDE, {"a\\tb"})),
        At("1:12", Reason(FINDING_TEXT_TOO_LONG, {"x\\ty\\rz", "CHAR 3", "x\\ty"}))}},
      {"text too long, cut inside a double-byte character",
       {CHAR3},
       "\x95\x5C\x8E\xA6\n",
       {At("1:1", Reason(FINDING_TEXT_TOO_LONG, {"\x95\x5C\x8E\xA6", "CHAR 3", "\x95\x5C\\x8E"}))}},
      {"fewer fields",
       {INT8, INT8, INT8},
       "1\t2\n1",
       {At("1:4", Reason(FINDING_TOO_FEW_FIELDS, {"3", "2"})),
        At("2:2", Reason(FINDING_TOO_FEW_FIELDS, {"3", "1"}))}},
      {"more fields, the last one empty",
       {INT8, INT8},
       "1\t2\t\n1,2,3,4\n1\t2\t# note\n",
       {At("1:5", Reason(FINDING_TOO_MANY_FIELDS, {"2", "3"})),
        At("2:5", Reason(FINDING_TOO_MANY_FIELDS, {"2", "4"}))}},
      {"empty line", {INT8, CHAR3}, "\n1\t\n", {At("1:1", Reason(FINDING_EMPTY_LINE))}},
      {"an empty line is one empty field", {CHAR3}, "\n", {}},
      {"a field cut short by '#'",
       {INT8, INT8, INT8},
       "1\t#2\t3\n# comment\n",
       {At("1:3", Reason(FINDING_COMMENT_CUT, {"2"})),
        At("2:1", Reason(FINDING_COMMENT_CUT, {"1"}))}},
      {"a field that begins with a carriage return",
       {INT8, INT8},
       "1\t\r2\n",
       {At("1:3", Reason(FINDING_CR_CUT, {"2"}))}},
      {"a 0 byte",
       {CHAR3, CHAR3},
       std::string("a\0b\tc\n", 6),
       {At("1:2", Reason(FINDING_ZERO_BYTE))}},
      {"a quote closed on a later line",
       {CHAR3, INT8},
       "5\" ta\t1\nx\t2\ny\"\t3\n4\t4\n",
       {At("1:2", Reason(FINDING_QUOTE_UNCLOSED, {"2"}))}},
      {"a quote left open to the end",
       {INT8, CHAR3},
       "1\t\"ab\n2\tc\n",
       {At("1:3", Reason(FINDING_QUOTE_UNCLOSED, {"1"}))}},
      {"text after a closing quote",
       {CHAR3, INT8},
       "\"ab\"zz\t1\n",
       {At("1:1", Reason(FINDING_QUOTE_INSIDE, {"ab"}))}},
      {"a quote inside a field that closes",
       {CHAR3, INT8},
       "a\"b\"\t1\n",
       {At("1:2", Reason(FINDING_QUOTE_INSIDE, {"\"b"}))}},
      {"UTF-16 byte order mark",
       {CHAR3},
       "\xFF\xFE"
       "a\n",
       {At("1:1", Reason(FINDING_BYTE_ORDER_MARK, {"UTF-16"}))}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Comparing whole lists makes an extra finding or a changed order fail too.
    EXPECT_EQ(Findings(Descriptor(c.codes), c.text), c.findings);
  }
}

// Takes what follows the command word: the layout file, the folder and the extension of the text
// files.
testing::HandlerRun Check(std::vector<const char*> args) {
  return testing::RunHandler(TextCheckCommand, "csvcheck", std::move(args));
}

TEST(TextCheckCommand, NamesEachFileAndSumsUp) {
  ScopedTempDir dir;
  MakeDirectory("txt");
  WriteBytes("def.ini", "[A]\nINT 4\n[B]\nCHAR 2\n");
  WriteBytes("txt/A.txt", "1\r\n16\r\n");
  // If the three bytes of the mark counted, "ok" would be five bytes long and break CHAR 2; the
  // second run below, which is clean, shows that they do not.
  WriteBytes("txt/B.txt",
             "\xEF\xBB\xBF"
             "ok\n");  // the mark is no part of the text
  testing::HandlerRun run = Check({"def.ini", "txt", ".txt"});
  EXPECT_EQ(run.status, CHECK_FINDINGS);
  // INT 4 holds 0 to 15; the low four bits of 16 are 0, hence the last argument.
  std::string finding = Reason(FINDING_OUT_OF_RANGE, {"16", "INT 4", "0", "15", "0"});
  // The summary comes last and counts files, lines and findings: two lines of A and one of B make
  // 3.
  EXPECT_EQ(run.output, Crlf(ComposeMessage(MSG_FINDING_AT_COLUMN,
                                            {PathAsOpened("txt\\A.txt"), "2", "1", finding}) +
                             ComposeMessage(MSG_TEXT_CHECK_SUMMARY, {"2", "3", "1"})));

  // 15 is the largest value INT 4 takes. B.txt stays as it was, so the line count is still 3.
  WriteBytes("txt/A.txt", "1\r\n15\r\n");
  run = Check({"def.ini", "txt", ".txt"});
  EXPECT_EQ(run.status, CHECK_CLEAN);
  EXPECT_EQ(run.output, Crlf(ComposeMessage(MSG_TEXT_CHECK_SUMMARY, {"2", "3", "0"})));
}

// Text mode ends a text file at its first byte 0x1A; what follows would never be packed.
TEST(TextCheckCommand, TextAfterAByte1AIsAFinding) {
  struct {
    const char* name;
    // Rows split the literal after \x1A where a digit follows, since a hex escape takes in all the
    // hex digits after it: "\x1A2" would be one escape.
    std::string text;
    const char* lines;  // read before the byte
    const char* line;   // of the finding, or null for none
    const char* column;
  } cases[] = {
      {"a line after it",
       "1\r\n\x1A"
       "2\r\n",
       "1", "2", "1"},
      {"within a line",
       "1\r\n2\x1A"
       "3\r\n",
       "2", "2", "2"},
      {"the first byte",
       "\x1A"
       "1\n",
       "0", "1", "1"},
      {"the last byte, an old end-of-file mark", "1\r\n\x1A", "1", nullptr, nullptr},
      {"none", "1\r\n2\r\n", "2", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedTempDir dir;
    MakeDirectory("txt");
    WriteBytes("def.ini", "[A]\nINT 4\n");
    WriteBytes("txt/A.CSV", c.text);
    testing::HandlerRun run = Check({"def.ini", "txt", ".CSV"});
    bool found = c.line != nullptr;
    EXPECT_EQ(run.status, found ? CHECK_FINDINGS : CHECK_CLEAN);
    std::string expected;
    // A null line must not reach ComposeMessage, whose arguments are string views: building one
    // from a null pointer is undefined.
    if (found) {
      expected = ComposeMessage(MSG_FINDING_AT_COLUMN, {PathAsOpened("txt\\A.CSV"), c.line,
                                                        c.column, FINDING_END_OF_TEXT_BYTE});
    }
    expected += ComposeMessage(MSG_TEXT_CHECK_SUMMARY, {"1", c.lines, found ? "1" : "0"});
    EXPECT_EQ(run.output, Crlf(expected));
  }
}

TEST(TextCheckCommand, TroubleIsNotAFinding) {
  ScopedTempDir dir;
  MakeDirectory("txt");
  WriteBytes("def.ini", "[A]\nINT 4\n[B]\nINT 4\n");
  WriteBytes("bad.ini", "INT 4\n");
  WriteBytes("txt/B.CSV", "99\n");
  // A.CSV does not exist, yet B.CSV is still checked and its finding printed. Trouble outranks
  // findings in the status, and the summary counts only the file that was read.
  testing::HandlerRun run = Check({"def.ini", "txt", ".CSV"});
  EXPECT_EQ(run.status, CHECK_TROUBLE);
  EXPECT_EQ(run.output,
            Crlf(ComposeMessage(MSG_TEXT_OPEN, {PathAsOpened("txt\\A.CSV"), REASON_NOT_FOUND}) +
                 ComposeMessage(MSG_FINDING_AT_COLUMN,
                                {PathAsOpened("txt\\B.CSV"), "1", "1",
                                 Reason(FINDING_OUT_OF_RANGE, {"99", "INT 4", "0", "15", "3"})}) +
                 ComposeMessage(MSG_TEXT_CHECK_SUMMARY, {"1", "1", "1"})));
  // A field with no section header before it makes the layout unusable: one message, and no
  // summary.
  run = Check({"bad.ini", "txt", ".CSV"});
  EXPECT_EQ(run.status, CHECK_TROUBLE);
  EXPECT_EQ(run.output, Crlf(ComposeMessage(MSG_LAYOUT_OPEN, {"bad.ini"})));
  // Without the extension the command prints its usage, with the same status as other trouble.
  run = Check({"def.ini", "txt"});
  EXPECT_EQ(run.status, CHECK_TROUBLE);
  EXPECT_EQ(run.output, Crlf(ComposeMessage(MSG_TEXT_CHECK_USAGE, {})));
}

}  // namespace
}  // namespace velk
