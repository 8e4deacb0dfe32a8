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

// The findings of records as "RECORD:FIELD: reason | was | back", and the records checked, as
// loop finds them in batches of batchBytes (whole groups; 0 for one batch).
struct Checked {
  std::vector<std::string> findings;
  std::uint64_t records;
};

Checked CheckRecords(const RecordDescriptor& descriptor, const std::string& records,
                     RecordChecker::Loop loop = RecordChecker::Loop::PLAIN_SKIPPED,
                     std::size_t batchBytes = 0) {
  std::vector<std::string> found;
  const FieldPlan plan(descriptor);
  RecordChecker checker(
      plan,
      [&found](const RecordFinding& f) {
        found.push_back(std::to_string(f.record) + ":" + std::to_string(f.field) + ": " + f.reason +
                        " | " + f.was + " | " + f.back);
      },
      loop);
  if (batchBytes == 0) batchBytes = std::max<std::size_t>(records.size(), 1);
  for (std::size_t at = 0; at < records.size() && !checker.ended(); at += batchBytes) {
    std::size_t bytes = std::min(batchBytes, records.size() - at);
    // Exactly as large as the checker may read, so that a read past it shows.
    std::unique_ptr<std::uint8_t[]> stream(new std::uint8_t[bytes + STREAM_PADDING_BYTES]());
    std::copy(records.begin() + static_cast<std::ptrdiff_t>(at),
              records.begin() + static_cast<std::ptrdiff_t>(at + bytes), stream.get());
    checker.Check(stream.get(), bytes);
  }
  checker.Finish(records.size());
  return {found, checker.records()};
}

std::vector<std::string> Findings(const RecordDescriptor& descriptor, const std::string& records) {
  return CheckRecords(descriptor, records).findings;
}

std::string Finding(const char* place, const std::string& reason, const char* was,
                    const char* back) {
  return place + (": " + reason + " | " + was + " | " + back);
}

std::string Shifted(const char* field) { return ComposeMessage(FINDING_SHIFTED, {field}); }

struct FindingsCase {
  const char* name;
  std::string records;
  std::vector<std::string> findings;
};

TEST(RecordChecker, FieldsThatWouldNotComeBackThroughTheText) {
  const std::string ok = Record("xyz", 7);
  const FindingsCase cases[] = {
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

// CHAR 3 then INT 8 records, 16 to a group of 64 bytes: a finding on either side of a batch's
// edge, a quote that the edge cuts, the last record of the file, whole or cut short.
TEST(RecordChecker, FindingsAtTheEdgesOfBatchesAndOfTheFile) {
  std::string group;
  for (int i = 0; i < 16; ++i) group += Record("xyz", 7);
  auto with = [&group](std::string records, std::size_t record, const std::string& bytes) {
    return records.replace(4 * (record - 1), bytes.size(), bytes);
  };
  const std::string twoGroups = group + group;
  const std::string tab = Record("a\tb", 5);
  const std::string quote = Record("a\"b", 5);
  const FindingsCase cases[] = {
      {"the last record of a batch, the first of the next",
       with(with(twoGroups, 16, tab), 17, tab),
       {Finding("16:1", FINDING_HAS_TAB, "a\\tb", "a"), Finding("16:2", Shifted("1"), "5", "0"),
        Finding("17:1", FINDING_HAS_TAB, "a\\tb", "a"), Finding("17:2", Shifted("1"), "5", "0")}},
      {"a quote left open across the edge, closed by the next quote",
       with(with(twoGroups, 16, quote), 18, quote),
       {Finding("16:1", FINDING_HAS_QUOTE, "a\"b", "\"b\\t"),
        Finding("16:2", Shifted("1"), "5", "0"),
        Finding("17:2", ComposeMessage(FINDING_INSIDE_QUOTE, {"16"}), "7", "0"),
        Finding("18:1", FINDING_HAS_QUOTE, "a\"b", "a")}},
      {"the last record, whole",
       with(twoGroups + group.substr(0, 8), 34, tab),
       {Finding("34:1", FINDING_HAS_TAB, "a\\tb", "a"), Finding("34:2", Shifted("1"), "5", "0")}},
      {"the last record cut short",
       twoGroups + "a\tb",
       {Finding("33:1", FINDING_HAS_TAB, "a\\tb", "a"),
        Finding("33:0", ComposeMessage(FINDING_PARTIAL_RECORD, {"24", "32", "131", "132"}), "",
                "")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (RecordChecker::Loop loop :
         {RecordChecker::Loop::EVERY_RECORD, RecordChecker::Loop::PLAIN_SKIPPED}) {
      Checked checked = CheckRecords(CharThenInt(), c.records, loop, 64);
      EXPECT_EQ(checked.findings, c.findings);
      EXPECT_EQ(checked.records, (c.records.size() + 3) / 4);
    }
  }
}

// The plain records skipped give what the round trip of each gives, on any bytes: layouts with
// fields at every bit offset, CHAR fields longer than one load, records cut short at the end,
// bytes that a text treats apart scattered among plain ones, in batches of one group or several.
TEST(RecordChecker, SkippingPlainRecordsFindsWhatTheRoundTripOfEachFinds) {
  struct Layout {
    std::vector<FieldCode> codes;
    int widthAfterFields;  // the record's width less the fields' bits
  };
  const Layout layouts[] = {
      {{64 + 3, 8}, 0},                   // whole bytes
      {{5, 64 + 9, -13, 64 + 1}, 0},      // CHAR fields off the byte grid, one over seven bytes
      {{64 + 1}, 0},                      // a record of one byte
      {{3, 64 + 20, 64 + 0, -7, 33}, 0},  // an empty CHAR, a wide integer
      {{7, -3, 60}, 0},                   // integers alone
      {{64 + 63, 1}, 0},                  // the longest CHAR
      {{2, 64 + 4}, 5},                   // bits no field reads between records
      {{64 + 2, 64 + 3}, -12},            // the last field reaching into the next record
  };
  // Mostly letters, with 0 bytes and now and then a byte the text treats apart.
  const std::string alphabet = std::string("abcdefghijklmnop \x95\x5C\xEF\xBB\xBF", 22) +
                               std::string(6, '\0') + "\t,\"\n\r#";
  std::uint64_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<std::uint32_t>(seed >> 33);
  };
  for (const Layout& layout : layouts) {
    const std::vector<FieldCode>& codes = layout.codes;
    RecordDescriptor descriptor{};
    int bits = layout.widthAfterFields;
    for (std::size_t i = 0; i < codes.size(); ++i) {
      descriptor[2 + i] = static_cast<std::uint8_t>(codes[i]);
      bits += FieldBits(codes[i]);
    }
    SetRecordBits(descriptor, bits);
    std::size_t group = 2 * static_cast<std::size_t>(bits);
    for (int trial = 0; trial < 40; ++trial) {
      // Now few bytes apart, now many; a file of a few groups and a piece of a record.
      std::size_t rare = trial % 2 == 0 ? 300 : 12;
      std::string records(group * (1 + next() % 4) + next() % 9, '\0');
      for (char& byte : records) {
        std::size_t pick = next() % (rare + 10);
        byte = pick < rare ? alphabet[pick % 22]
                           : alphabet[22 + (pick - rare) % (alphabet.size() - 22)];
        if (next() % 997 == 0) byte = '\x1A';
      }
      SCOPED_TRACE(::testing::PrintToString(codes) + " trial " + std::to_string(trial));
      Checked expected = CheckRecords(descriptor, records, RecordChecker::Loop::EVERY_RECORD);
      for (std::size_t batch : {group, 3 * group}) {
        Checked skipping =
            CheckRecords(descriptor, records, RecordChecker::Loop::PLAIN_SKIPPED, batch);
        EXPECT_EQ(skipping.findings, expected.findings);
        EXPECT_EQ(skipping.records, expected.records);
      }
    }
  }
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
