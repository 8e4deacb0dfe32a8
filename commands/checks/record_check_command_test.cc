#include "commands/checks/record_check_command.h"

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "commands/checks/check_support.h"
#include "gtest/gtest.h"
#include "messages/check_messages.h"
#include "messages/messages.h"
#include "messages/reason.h"
#include "platform/path_bytes.h"
#include "record/field_codec.h"
#include "tests/test_support.h"

namespace velk {
namespace {

using testing::Crlf;
using testing::MakeDirectory;
using testing::ScopedTempDir;
using testing::WriteBytes;

// CHAR 3 then INT 8: four whole bytes a record, written here byte for byte.
RecordDescriptor CharThenInt() {
  RecordDescriptor descriptor{};
  SetRecordBits(descriptor, 32);
  descriptor[2] = 64 + 3;
  descriptor[3] = 8;
  return descriptor;
}

std::string Record(const std::string& bytes, char value) { return bytes + value; }

// The findings of records as "RECORD:FIELD: reason | was | back".
std::vector<std::string> Findings(const RecordDescriptor& descriptor, const std::string& records) {
  std::vector<std::string> found;
  const FieldPlan plan(descriptor);
  RecordChecker checker(plan, [&found](const RecordFinding& f) {
    found.push_back(std::to_string(f.record) + ":" + std::to_string(f.field) + ": " + f.reason +
                    " | " + f.was + " | " + f.back);
  });
  // Exactly as large as the checker may read, so that a read past it shows.
  std::unique_ptr<std::uint8_t[]> stream(new std::uint8_t[records.size() + STREAM_PADDING_BYTES]());
  std::copy(records.begin(), records.end(), stream.get());
  checker.Check(stream.get(), records.size());
  checker.Finish(records.size());
  return found;
}

std::string Finding(const char* place, const std::string& reason, const char* was,
                    const char* back) {
  return place + (": " + reason + " | " + was + " | " + back);
}

std::string Shifted(const char* field) { return ComposeMessage(FINDING_SHIFTED, {field}); }

TEST(RecordChecker, FieldsThatWouldNotComeBackThroughTheText) {
  const std::string ok = Record("xyz", 7);
  struct {
    const char* name;
    std::string records;
    std::vector<std::string> findings;
  } cases[] = {
      {"plain records", Record("abc", 5) + Record(std::string("a\0\0", 3), -1) + ok, {}},
      {"a leading blank stays", Record(" ab", 5), {}},
      {"a CR inside a field stays", Record("a\rb", 5), {}},
      {"a tab",
       Record("a\tb", 5) + ok,
       {Finding("1:1", FINDING_HAS_TAB, "a\\tb", "a"), Finding("1:2", Shifted("1"), "5", "0")}},
      {"a tab beside a whole double-byte character",
       Record("\x95\x5C\t", 5),
       {Finding("1:1", FINDING_HAS_TAB, "\x95\x5C\\t", "\x95\x5C"),
        Finding("1:2", Shifted("1"), "5", "0")}},
      {"a tab and a lead byte without its second byte",
       Record("a\t\x95", 5),
       {Finding("1:1", FINDING_HAS_TAB, "a\\t\\x95", "a"), Finding("1:2", Shifted("1"), "5", "0")}},
      {"a comma",
       Record("a,b", 5),
       {Finding("1:1", FINDING_HAS_COMMA, "a,b", "a"), Finding("1:2", Shifted("1"), "5", "0")}},
      {"a line feed",
       Record("a\nb", 5) + ok,
       {Finding("1:1", ComposeMessage(FINDING_HAS_LINE_FEED, {"2"}), "a\\nb", "a"),
        Finding("1:2", Shifted("1"), "5", "0")}},
      {"a leading carriage return",
       Record("\rab", 5),
       {Finding("1:1", FINDING_STARTS_WITH_CR, "\\rab", ""),
        Finding("1:2", Shifted("1"), "5", "0")}},
      {"a leading '#'",
       Record("#ab", 5),
       {Finding("1:1", FINDING_STARTS_WITH_HASH, "#ab", ""),
        Finding("1:2", Shifted("1"), "5", "0")}},
      {"a double quote, open into the next record",
       Record("a\"b", 5) + ok + ok,
       {Finding("1:1", FINDING_HAS_QUOTE, "a\"b", "\"b\\t"), Finding("1:2", Shifted("1"), "5", "0"),
        Finding("2:2", ComposeMessage(FINDING_INSIDE_QUOTE, {"1"}), "7", "0"),
        Finding("3:2", ComposeMessage(FINDING_INSIDE_QUOTE, {"1"}), "7", "0")}},
      {"bytes after a 0 byte",
       Record(std::string("a\0c", 3), 5),
       {Finding("1:1", FINDING_AFTER_ZERO_BYTE, "a\\x00c", "a")}},
      {"a byte order mark at the start of the text, and only there",
       Record("\xEF\xBB\xBF", 5) + Record("\xEF\xBB\xBF", 5),
       {Finding("1:1", FINDING_STARTS_WITH_BYTE_ORDER_MARK, "\xEF\xBB\xBF", "")}},
      {"a byte 1A ends the text",
       Record("a\x1A"
              "b",
              5) +
           Record("a\tb", 5),
       {Finding("1:1", FINDING_HAS_END_OF_TEXT, "a\\x1Ab", "a"),
        Finding("1:2", Shifted("1"), "5", "0")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Findings(CharThenInt(), c.records), c.findings);
  }
}

TEST(RecordChecker, FilesThatWouldNotComeBackWhole) {
  // INT 12: two bytes hold one record and four bits of another, which the dump prints and the
  // import writes whole.
  RecordDescriptor twelve{};
  SetRecordBits(twelve, 12);
  twelve[2] = 12;
  EXPECT_EQ(Findings(twelve, "\x01\xA0"),
            std::vector<std::string>{Finding(
                "2:0", ComposeMessage(FINDING_PARTIAL_RECORD, {"4", "12", "2", "3"}), "", "")});
  EXPECT_EQ(Findings(twelve, "\x01\xA0\x0B"), std::vector<std::string>{});
  // Five INT 37 fields, 185 bits, of which a file of 15 bytes holds 120: nothing past them is
  // read.
  RecordDescriptor wideRecord{};
  SetRecordBits(wideRecord, 185);
  for (int i = 0; i < 5; ++i) wideRecord[2 + static_cast<std::size_t>(i)] = 37;
  EXPECT_EQ(
      Findings(wideRecord, std::string(15, '\xA5')),
      std::vector<std::string>{Finding(
          "1:0", ComposeMessage(FINDING_PARTIAL_RECORD, {"120", "185", "15", "24"}), "", "")});
  // An unsigned 32-bit field of all ones prints as -1 and packs back the same.
  RecordDescriptor wide{};
  SetRecordBits(wide, 32);
  wide[2] = 32;
  EXPECT_EQ(Findings(wide, "\xFF\xFF\xFF\xFF"), std::vector<std::string>{});
  // Records of no width print nothing.
  RecordDescriptor none{};
  EXPECT_EQ(Findings(none, "abc"),
            std::vector<std::string>{
                Finding("0:0", ComposeMessage(FINDING_NO_RECORD_WIDTH, {"3"}), "", "")});
  EXPECT_EQ(Findings(none, ""), std::vector<std::string>{});
}

testing::HandlerRun Check(std::vector<const char*> args) {
  return testing::RunHandler(RecordCheckCommand, "vkdcheck", std::move(args));
}

TEST(RecordCheckCommand, ReportsTheLayoutTheRecordsAndASummary) {
  ScopedTempDir dir;
  MakeDirectory("bin");
  WriteBytes("def.ini", "[A]\nCHAR 3\nINT 8\nInt 8\n[B]\nINT 8\n");
  WriteBytes("bin/A.BIN", Record("a,b", 5));
  WriteBytes("bin/B.BIN", "xyz");
  testing::HandlerRun run = Check({"def.ini", "bin", ".BIN"});
  EXPECT_EQ(run.status, CHECK_FINDINGS);
  std::string file = PathAsOpened("bin\\A.BIN");
  EXPECT_EQ(
      run.output,
      Crlf(ComposeMessage(MSG_FINDING_AT_LINE,
                          {"def.ini", "4", ComposeMessage(FINDING_ROW_IGNORED, {"Int"})}) +
           ComposeMessage(MSG_FINDING_AT_FIELD,
                          {file, "1", "1", "CHAR 3", FINDING_HAS_COMMA, "a,b", "a"}) +
           ComposeMessage(MSG_FINDING_AT_FIELD, {file, "1", "2", "INT 8", Shifted("1"), "5", "0"}) +
           ComposeMessage(MSG_RECORD_CHECK_SUMMARY, {"2", "4", "3"})));

  WriteBytes("def.ini", "[A]\nCHAR 3\nINT 8\n[B]\nINT 8\n");
  WriteBytes("bin/A.BIN", Record("abc", 5));
  run = Check({"def.ini", "bin", ".BIN"});
  EXPECT_EQ(run.status, CHECK_CLEAN);
  EXPECT_EQ(run.output, Crlf(ComposeMessage(MSG_RECORD_CHECK_SUMMARY, {"2", "4", "0"})));
}

TEST(RecordCheckCommand, TroubleIsNotAFinding) {
  ScopedTempDir dir;
  MakeDirectory("bin");
  WriteBytes("def.ini", "[A]\nINT 8\n[B]\nINT 8\n");
  WriteBytes("bin/B.BIN", "x");
  testing::HandlerRun run = Check({"def.ini", "bin", ".BIN"});
  EXPECT_EQ(run.status, CHECK_TROUBLE);
  EXPECT_EQ(run.output, Crlf(ComposeMessage(MSG_RECORD_OPEN_WHY,
                                            {PathAsOpened("bin\\A.BIN"), REASON_NOT_FOUND}) +
                             ComposeMessage(MSG_RECORD_CHECK_SUMMARY, {"1", "1", "0"})));
  run = Check({"none.ini", "bin", ".BIN"});
  EXPECT_EQ(run.status, CHECK_TROUBLE);
  EXPECT_EQ(run.output, Crlf(ComposeMessage(MSG_LAYOUT_OPEN, {"none.ini"})));
  run = Check({"def.ini", "bin"});
  EXPECT_EQ(run.status, CHECK_TROUBLE);
  EXPECT_EQ(run.output, Crlf(ComposeMessage(MSG_RECORD_CHECK_USAGE, {})));
}

}  // namespace
}  // namespace velk
