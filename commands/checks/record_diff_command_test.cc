/*
 * Runs the diff command in a temporary folder and checks both its status and its exact output. The
 * fixture writes a layout of two sections, then each test writes small record files, runs the
 * handler through Diff and compares the captured text with messages composed from the same
 * catalogue the command prints from. Field and Summary build the usual expected lines, so the
 * tests spell out only numbers and values. Record and field numbers in them count from 1, while
 * the byte offsets used to alter a file count from 0.
 */
#include "commands/checks/record_diff_command.h"

#include <string>
#include <utility>
#include <vector>

#include "commands/checks/check_support.h"
#include "gtest/gtest.h"
#include "messages/check_messages.h"
#include "messages/messages.h"
#include "messages/reason.h"
#include "tests/test_support.h"

namespace velk {
namespace {

using testing::Crlf;
using testing::ScopedTempDir;
using testing::WriteBytes;

// Takes only what follows the command word, which is passed on separately because the handler
// expects it in args[0].
testing::HandlerRun Diff(std::vector<const char*> args) {
  return testing::RunHandler(RecordDiffCommand, "vkddiff", std::move(args));
}

// Here a is the value in file and b the value in other; swapping them would still compile, as both
// are strings.
std::string Field(const char* file, const char* record, const char* field, const char* type,
                  const std::string& a, const char* other, const std::string& b) {
  return ComposeMessage(MSG_DIFF_FIELD, {file, record, field, type, a, other, b});
}

// Fixes the two file names, so a test that uses others must compose its summary itself. Records
// that only one file holds count in none of the three numbers.
std::string Summary(const char* compared, const char* records, const char* fields) {
  return ComposeMessage(MSG_DIFF_SUMMARY, {"a.bin", "b.bin", compared, records, fields});
}

// [S] is INT 4, INT -4, CHAR 2: 24 bits, three bytes a record, the first byte both integers.
class RecordDiffTest : public ::testing::Test {
 protected:
  // The member dir is constructed before this body runs, so the folder exists by the time the
  // layout is written.
  RecordDiffTest() { WriteBytes("def.ini", "[S]\nINT 4\nINT -4\nCHAR 2\n[W]\nINT 12\n"); }
  ScopedTempDir dir;
};

TEST_F(RecordDiffTest, ReportsEachFieldThatDiffersWithBothValues) {
  std::string records;
  // The literal is split because a hex escape takes every hex digit that follows, and "ab" would
  // be swallowed by it. Byte 0x21 gives INT 4 its low half, 1, and INT -4 its high half, 2.
  for (int r = 0; r < 40; ++r) records += std::string("\x21" "ab", 3);
  // Offset 3 * 33 + 1 is the first CHAR byte of record 34. Byte 0xF3 reads as 3 and, signed, -1,
  // so both integers differ; 0x01 keeps the low half and changes only the second field. With 124
  // bytes the second file has 41 whole records and a cut one, counted as record 42.
  struct {
    const char* name;
    std::string second;
    int status;
    std::string output;
  } cases[] = {
      {"equal", records, CHECK_CLEAN, Summary("40", "0", "0")},
      {"one changed field",
       std::string(records).replace(3 * 33 + 1, 1, "x"),
       CHECK_FINDINGS,
       Field("a.bin", "34", "3", "CHAR 2", "ab", "b.bin", "xb") + Summary("40", "1", "1")},
      {"two fields of one record, one of another",
       std::string(records).replace(0, 1, "\xF3").replace(3 * 39, 1, "\x01"),
       CHECK_FINDINGS,
       Field("a.bin", "1", "1", "INT 4", "1", "b.bin", "3") +
           Field("a.bin", "1", "2", "INT -4", "2", "b.bin", "-1") +
           Field("a.bin", "40", "2", "INT -4", "2", "b.bin", "0") + Summary("40", "2", "3")},
      {"a difference after a CHAR field's 0 byte prints the same",
       std::string(records).replace(0, 3, std::string("\x21\0y", 3)) ,
       CHECK_FINDINGS,
       Field("a.bin", "1", "3", "CHAR 2", "ab", "b.bin", "") + Summary("40", "1", "1")},
      {"more records in the second",
       records + std::string("\x21" "ab", 3) + "\x05",
       CHECK_FINDINGS,
       ComposeMessage(MSG_DIFF_ONLY_HERE, {"b.bin", "41", "2", "42"}) + Summary("40", "0", "0")},
      {"fewer records in the second",
       records.substr(0, 30),
       CHECK_FINDINGS,
       ComposeMessage(MSG_DIFF_ONLY_HERE, {"a.bin", "11", "30", "40"}) + Summary("10", "0", "0")},
      {"an empty second", "", CHECK_FINDINGS,
       ComposeMessage(MSG_DIFF_ONLY_HERE, {"a.bin", "1", "40", "40"}) + Summary("0", "0", "0")},
  };
  WriteBytes("a.bin", records);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes("b.bin", c.second);
    testing::HandlerRun run = Diff({"def.ini", "S", "a.bin", "b.bin"});
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.output, Crlf(c.output));
  }
}

TEST_F(RecordDiffTest, ACutShortRecordReadsItsMissingBitsAsZero) {
  // INT 12: two bytes hold one record and four bits of the next, which reads as 0x00A there.
  WriteBytes("a.bin", "\x01\xA0");
  WriteBytes("b.bin", std::string("\x01\xA0\x00", 3));
  EXPECT_EQ(Diff({"def.ini", "W", "a.bin", "b.bin"}).status, CHECK_CLEAN);
  // The third byte now supplies the upper eight bits of record 2: 0x01 above the nibble 0xA makes
  // 0x01A, which is 26 against 10.
  WriteBytes("b.bin", std::string("\x01\xA0\x01", 3));
  testing::HandlerRun run = Diff({"def.ini", "W", "a.bin", "b.bin"});
  EXPECT_EQ(run.status, CHECK_FINDINGS);
  EXPECT_EQ(run.output, Crlf(Field("a.bin", "2", "1", "INT 12", "10", "b.bin", "26") +
                             Summary("2", "1", "1")));
}

TEST_F(RecordDiffTest, RecordsAcrossManyBatchesAreNumberedAsTheFileHoldsThem) {
  // Over 100,000 records, several batches; one field changed near the end.
  std::string records(3 * 100003, 'a');
  WriteBytes("a.bin", records);
  // Record index 99999 is printed as 100000, and byte 2 of it is the second character of the CHAR
  // field, hence "aa" against "ab".
  records[3 * 99999 + 2] = 'b';
  WriteBytes("b.bin", records);
  testing::HandlerRun run = Diff({"def.ini", "S", "a.bin", "b.bin"});
  EXPECT_EQ(run.status, CHECK_FINDINGS);
  EXPECT_EQ(run.output, Crlf(Field("a.bin", "100000", "3", "CHAR 2", "aa", "b.bin", "ab") +
                             Summary("100003", "1", "1")));
}

TEST_F(RecordDiffTest, NamesBeyondAsciiGiveTheSameLines) {
  // Such a name is printed line by line rather than in bulk.
  const char* name = "\x82\xa0.bin";  // あ in code page 932
  WriteBytes(name, std::string("\x21"
                               "ab",
                               3));
  WriteBytes("b.bin", std::string("\x21"
                                  "ax",
                                  3));
  testing::HandlerRun run = Diff({"def.ini", "S", name, "b.bin"});
  EXPECT_EQ(run.status, CHECK_FINDINGS);
  EXPECT_EQ(run.output, Crlf(Field(name, "1", "3", "CHAR 2", "ab", "b.bin", "ax") +
                             ComposeMessage(MSG_DIFF_SUMMARY, {name, "b.bin", "1", "1", "1"})));
}

TEST_F(RecordDiffTest, TroubleIsNotADifference) {
  WriteBytes("a.bin", "abc");
  testing::MakeDirectory("sub");
  // Each case has a single cause of trouble: where the layout or section is at fault, a.bin is
  // named twice so that the record files cannot be. The output must be that one message, with no
  // summary after it.
  struct {
    const char* name;
    std::vector<const char*> args;
    std::string output;
  } cases[] = {
      {"too few arguments", {"def.ini", "S", "a.bin"}, ComposeMessage(MSG_DIFF_USAGE, {})},
      {"no such section",
       {"def.ini", "T", "a.bin", "a.bin"},
       ComposeMessage(MSG_SECTION_MISSING, {"def.ini", "T"})},
      {"no layout",
       {"none.ini", "S", "a.bin", "a.bin"},
       ComposeMessage(MSG_LAYOUT_OPEN, {"none.ini"})},
      {"no second file",
       {"def.ini", "S", "a.bin", "none.bin"},
       ComposeMessage(MSG_RECORD_OPEN_WHY, {"none.bin", REASON_NOT_FOUND})},
      {"a folder as the first file",
       {"def.ini", "S", "sub", "a.bin"},
       ComposeMessage(MSG_RECORD_OPEN_WHY, {"sub", REASON_IS_FOLDER})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::HandlerRun run = Diff(c.args);
    EXPECT_EQ(run.status, CHECK_TROUBLE);
    EXPECT_EQ(run.output, Crlf(c.output));
  }
}

}  // namespace
}  // namespace velk
