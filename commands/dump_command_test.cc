#include "commands/dump_command.h"

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "messages/messages.h"
#include "record/descriptor.h"
#include "record/field_codec.h"
#include "tests/test_support.h"

namespace velk {
namespace {

using testing::CapturedStdout;
using testing::ScopedTempDir;
using testing::WriteBytes;

std::string Descriptor(int bits, std::vector<int> codes, bool terminate = true) {
  std::string d;
  d += static_cast<char>(bits & 0xFF);
  d += static_cast<char>((bits >> 8) & 0xFF);
  for (int c : codes) d += static_cast<char>(c);
  if (terminate) d += '\0';
  return d;
}

struct Dumped {
  int result;
  std::string text;
};

Dumped Dump(const std::string& descriptor, const std::string& records) {
  WriteBytes("d.bin", descriptor);
  WriteBytes("r.bin", records);
  CapturedStdout out;
  const char* args[] = {"velk2csv", "d.bin", "r.bin", nullptr};
  int result = DumpCommand(3, args);
  return {result, out.text()};
}

TEST(DumpCommand, PrintsFieldsAsText) {
  ScopedTempDir dir;
  struct {
    const char* name;
    std::string descriptor;
    std::string records;
    std::string text;
  } cases[] = {
      // 8, -4, CHAR 3 = 36 bits: 0x41 | -2 | "xyz", then a second record of zeros.
      {"mixed", Descriptor(36, {8, -4, 67}), std::string("\x41\x8e\x97\xa7\x07\0\0\0\0", 9),
       "65\t-2\txyz\r\n0\t0\t\r\n"},
      {"char stops at zero", Descriptor(32, {68}), std::string("AB\0D", 4), "AB\r\n"},
      {"char without zero", Descriptor(24, {67}), "ABC", "ABC\r\n"},
      // Text mode turns a LF inside a field into CR LF too, and leaves a lone CR alone.
      {"char with line feed", Descriptor(24, {67}), "A\nB", "A\r\nB\r\n"},
      {"char with carriage return", Descriptor(24, {67}), "A\rB", "A\rB\r\n"},
      {"char of 63 line feeds", Descriptor(504, {127, 0}), std::string(63, '\n'),
       [] {
         std::string t;
         for (int i = 0; i < 64; ++i) t += "\r\n";
         return t;
       }()},
      {"u32 all ones", Descriptor(32, {32}), "\xff\xff\xff\xff", "-1\r\n"},
      {"u32 top bit", Descriptor(32, {32}), std::string("\0\0\0\x80", 4), "-2147483648\r\n"},
      {"s1 one", Descriptor(8, {-1, 7}), "\x01", "-1\t0\r\n"},
      {"u40 all ones", Descriptor(40, {40}), "\xff\xff\xff\xff\xff", "1099511627775\r\n"},
      {"s63 minus one", Descriptor(64, {-63, 1}), "\xff\xff\xff\xff\xff\xff\xff\x7f", "-1\t0\r\n"},
      {"no fields", Descriptor(8, {}), "ab", "\r\n\r\n"},
      {"width zero prints nothing", Descriptor(0, {8}), "abcdef", ""},
      {"empty record file", Descriptor(8, {8}), "", ""},
      {"code 0 ends the list", Descriptor(16, {8, 0, 8}), "\x05\x06", "5\r\n"},
      {"missing terminator reads as 0", Descriptor(8, {8}, false), "\x09", "9\r\n"},
      {"descriptor of two bytes", std::string("\x08\0", 2), "a", "\r\n"},
      // A last record cut short reads zeros past the end of the file.
      {"partial record", Descriptor(12, {12}), "\xff\xff", "4095\r\n15\r\n"},
  };
  for (const auto& c : cases) {
    Dumped d = Dump(c.descriptor, c.records);
    EXPECT_EQ(d.result, DUMP_OK) << c.name;
    EXPECT_EQ(d.text, c.text) << c.name;
  }
}

TEST(DumpCommand, GroupsAndPartialGroups) {
  ScopedTempDir dir;
  // 36-bit records: 72 bytes are 16 records, 9 bytes are two.
  std::string descriptor = Descriptor(36, {8, -4, 67});
  auto lines = [](const std::string& text) {
    std::size_t n = 0;
    for (char c : text) n += c == '\n';
    return n;
  };
  EXPECT_EQ(lines(Dump(descriptor, std::string(72, '\x11')).text), 16u);
  EXPECT_EQ(lines(Dump(descriptor, std::string(9, '\x11')).text), 2u);
  EXPECT_EQ(lines(Dump(descriptor, std::string(73, '\x11')).text), 17u);
}

TEST(DumpCommand, StaleBytesNeverLeakIntoAShortLastGroup) {
  ScopedTempDir dir;
  // Many full reads of ones, then a last record with only its first byte present: its other
  // bits must read as 0 however big the reads are.
  std::string descriptor = Descriptor(24, {24});
  std::string records(3 * 300000, '\xff');
  records += '\x01';
  Dumped d = Dump(descriptor, records);
  EXPECT_EQ(d.result, DUMP_OK);
  std::string tail = "\n16777215\r\n1\r\n";
  ASSERT_GE(d.text.size(), tail.size());
  EXPECT_EQ(d.text.substr(d.text.size() - tail.size()), tail);
}

TEST(DumpCommand, ManyBatchesPrintAsOneRunOfRecords) {
  // A file of many batches of random records: its text must be that of each record read on its
  // own, in order.
  ScopedTempDir dir;
  std::mt19937 random(5);
  std::string records(700001, '\0');
  for (char& c : records) c = static_cast<char>(random());
  std::vector<int> codes = {13, -7, 66, 40, -33};  // 13 + 7 + 16 + 40 + 33 = 109 bits
  RecordDescriptor descriptor{};
  std::string bytes = Descriptor(109, codes);
  std::copy(bytes.begin(), bytes.end(), descriptor.begin());
  std::vector<std::uint8_t> stream(records.begin(), records.end());
  stream.resize(stream.size() + 64, 0);
  std::string expected;
  for (std::size_t r = 0; r * 109 < 8 * records.size(); ++r) {
    for (int f = 0; f < 5; ++f) {
      if (f != 0) expected += '\t';
      if (IsCharField(FieldCodeAt(descriptor, f))) {
        char text[64];
        ReadCharField(f, r, stream.data(), descriptor, text);
        for (const char* p = text; *p != '\0'; ++p)
          expected += *p == '\n' ? std::string("\r\n") : std::string(1, *p);
      } else {
        expected += std::to_string(ReadIntField(f, r, stream.data(), descriptor));
      }
    }
    expected += "\r\n";
  }
  Dumped d = Dump(bytes, records);
  EXPECT_EQ(d.result, DUMP_OK);
  EXPECT_TRUE(d.text == expected);  // megabytes: no dump of both on failure
}

TEST(DumpCommand, FieldsPastTheWidthReadZeroPastTheirGroup) {
  ScopedTempDir dir;
  // Width 8, two 8-bit fields: a record's second field is the next record's byte, but only
  // within its group of 16; the last record of a group reads 0 there, not the next group.
  std::string bytes;
  for (int i = 0; i < 33; ++i) bytes += static_cast<char>(i + 1);
  std::string expected;
  for (int r = 0; r < 33; ++r) {
    int next = r % 16 == 15 || r == 32 ? 0 : r + 2;
    expected += std::to_string(r + 1) + "\t" + std::to_string(next) + "\r\n";
  }
  Dumped d = Dump(Descriptor(8, {8, 8}), bytes);
  EXPECT_EQ(d.result, DUMP_OK);
  EXPECT_EQ(d.text, expected);

  // Descriptors that once crashed the dump: thousands of CHAR 63 fields (138 KB and 252 KB of
  // fields) over records of 16 bits and of 1 bit.  Only each record's first field reaches into
  // its group; the others start past its end and print empty.
  struct {
    int width;
    int fields;
    std::string records;
  } crashes[] = {{16, 2200, std::string(40, 'v')}, {1, 4000, "\xff\xff\xff"}};
  for (const auto& c : crashes) {
    SCOPED_TRACE(c.fields);
    std::string tabs(static_cast<std::size_t>(c.fields - 1), '\t');
    std::size_t groupBytes = 2 * static_cast<std::size_t>(c.width);
    expected.clear();
    for (std::size_t first = 0; first < c.records.size(); first += groupBytes) {
      std::string group = c.records.substr(first, groupBytes);
      std::size_t bits = 8 * group.size();
      for (std::size_t start = 0; start < bits; start += static_cast<std::size_t>(c.width)) {
        // The group's bits from the record's start, as bytes up to the first 0.
        std::string text;
        for (std::size_t at = start; at < bits; at += 8) {
          unsigned byte = 0;
          for (std::size_t j = 0; j < 8 && at + j < bits; ++j) {
            byte |= ((static_cast<unsigned char>(group[(at + j) / 8]) >> ((at + j) % 8)) & 1u) << j;
          }
          if (byte == 0) break;
          text += static_cast<char>(byte);
        }
        expected += text + tabs + "\r\n";
      }
    }
    d = Dump(Descriptor(c.width, std::vector<int>(static_cast<std::size_t>(c.fields), 127)),
             c.records);
    EXPECT_EQ(d.result, DUMP_OK);
    EXPECT_TRUE(d.text == expected);  // thousands of tabs: no dump of both on failure
  }
}

TEST(DumpCommand, WideRecords) {
  ScopedTempDir dir;
  // 65535 bits: 130 CHAR 63 fields and a 15-bit integer; a group is 131070 bytes, far over
  // what a fixed 32 KiB buffer could hold.
  std::vector<int> codes(130, 127);
  codes.push_back(15);
  std::string records(16383, 'a');  // a record and most of a second one
  Dumped d = Dump(Descriptor(65535, codes), records);
  EXPECT_EQ(d.result, DUMP_OK);
  std::string first(63, 'a');
  std::string line;
  for (int i = 0; i < 130; ++i) line += first + "\t";
  line += std::to_string(0x6161 & 0x7FFF) + "\r\n";
  EXPECT_EQ(d.text.substr(0, line.size()), line);
  EXPECT_EQ(std::count(d.text.begin(), d.text.end(), '\n'), 2);
}

TEST(DumpCommand, Failures) {
  ScopedTempDir dir;
  WriteBytes("d.bin", Descriptor(8, {8}));
  WriteBytes("bad.bin", Descriptor(8, {-64}));
  WriteBytes("empty.bin", "");
  WriteBytes("cut.bin", "\x08");  // the low byte of a width alone
  WriteBytes("r.bin", "x");
  testing::MakeDirectory("sub");
  struct {
    const char* name;
    std::vector<const char*> args;
    int result;
    std::string text;
  } cases[] = {
      {"one argument", {"velk2csv", "d.bin"}, DUMP_WRONG_ARGUMENTS, ""},
      {"three arguments", {"velk2csv", "d.bin", "r.bin", "x"}, DUMP_WRONG_ARGUMENTS, ""},
      {"no arguments", {"velk2csv"}, DUMP_WRONG_ARGUMENTS, ""},
      {"missing descriptor",
       {"velk2csv", "nope.bin", "r.bin"},
       DUMP_DESCRIPTOR_UNOPENED,
       ComposeMessage(MSG_DESCRIPTOR_OPEN, {"nope.bin"})},
      {"missing records",
       {"velk2csv", "d.bin", "nope.bin"},
       DUMP_RECORDS_UNOPENED,
       ComposeMessage(MSG_RECORD_OPEN, {"nope.bin"})},
      {"records are a directory",
       {"velk2csv", "d.bin", "sub"},
       DUMP_RECORDS_UNOPENED,
       ComposeMessage(MSG_RECORD_OPEN, {"sub"})},
      {"code too wide",
       {"velk2csv", "bad.bin", "r.bin"},
       DUMP_DESCRIPTOR_INVALID,
       ComposeMessage(MSG_DESCRIPTOR_INVALID, {"bad.bin"})},
      {"empty descriptor",
       {"velk2csv", "empty.bin", "r.bin"},
       DUMP_DESCRIPTOR_INVALID,
       ComposeMessage(MSG_DESCRIPTOR_SHORT, {"empty.bin"})},
      {"descriptor cut before its end",
       {"velk2csv", "cut.bin", "r.bin"},
       DUMP_DESCRIPTOR_INVALID,
       ComposeMessage(MSG_DESCRIPTOR_SHORT, {"cut.bin"})},
  };
  for (const auto& c : cases) {
    std::vector<const char*> args = c.args;
    args.push_back(nullptr);
    CapturedStdout out;
    EXPECT_EQ(DumpCommand(static_cast<int>(c.args.size()), args.data()), c.result) << c.name;
    std::string expected = c.text;
    if (!expected.empty()) expected.insert(expected.size() - 1, "\r");
    EXPECT_EQ(out.text(), expected) << c.name;
  }
}

}  // namespace
}  // namespace velk
