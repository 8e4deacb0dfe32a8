#include "commands/line_packer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "commands/line_packing.h"
#include "record/bit_writer.h"
#include "record/field_codec.h"
#include "tests/packed_records.h"

namespace velk {
namespace {

TEST(BitWriter, PutsEachValueWhereTheLastEnded) {
  // Values of every width at every bit offset, read back by the codec.
  std::mt19937_64 random(3);
  std::vector<std::pair<std::uint64_t, std::size_t>> puts;
  std::size_t total = 0;
  for (int i = 0; i < 2000; ++i) {
    std::size_t bits = random() % (BitWriter::MAX_PUT_BITS + 1);
    std::uint64_t value = bits == 0 ? 0 : random() >> (64 - bits);
    puts.push_back({value, bits});
    total += bits;
  }
  std::vector<std::uint8_t> stream(total / 8 + 1 + STREAM_PADDING_BYTES, 0xA5);
  BitWriter writer(stream.data());
  for (const auto& [value, bits] : puts) writer.Put(value, bits);
  std::size_t at = 0;
  for (const auto& [value, bits] : puts) {
    if (bits > 0) {
      // An unsigned field of 32 bits reads as signed: its bits alone are compared.
      std::uint64_t mask = ~std::uint64_t{0} >> (64 - bits);
      ASSERT_EQ(
          static_cast<std::uint64_t>(ExtractBits(at, stream.data(), static_cast<int>(bits))) & mask,
          value)
          << "at bit " << at;
    }
    at += bits;
  }
  if (total % 8 != 0) {
    EXPECT_EQ(stream[total / 8] >> (total % 8), 0);  // the rest of the byte
  }
}

TEST(BitWriter, PutsZerosAndStreams) {
  std::vector<std::uint8_t> from(40 + STREAM_PADDING_BYTES);
  for (std::size_t i = 0; i < from.size(); ++i) from[i] = static_cast<std::uint8_t>(37 * i + 1);
  for (std::size_t lead : {0, 3, 7}) {
    for (std::size_t bits : {0, 1, 56, 57, 200, 320}) {
      std::vector<std::uint8_t> stream(100, 0xFF);
      BitWriter writer(stream.data());
      writer.Put(0x7F >> (7 - lead), lead);
      writer.PutZeros(9);
      writer.PutStream(from.data(), bits);
      for (std::size_t b = 0; b < lead + 9 + bits; ++b) {
        int want = b < lead       ? 1
                   : b < lead + 9 ? 0
                                  : (from[(b - lead - 9) / 8] >> ((b - lead - 9) % 8)) & 1;
        ASSERT_EQ((stream[b / 8] >> (b % 8)) & 1, want) << lead << " " << bits << " bit " << b;
      }
    }
  }
}

TEST(BitWriter, PutsWholeWordsAfterAnyBitsPending) {
  // Words taken from every other place, after 0 to 7 bits, then a Put that ends the stream.
  const std::vector<std::uint64_t> from = {0x8000000000000001u, 0, 0xFEDCBA9876543210u, 0,
                                           ~std::uint64_t{0},   0, 0x0123456789ABCDEFu};
  for (std::size_t lead = 0; lead < 8; ++lead) {
    for (std::size_t count : {0, 1, 4}) {
      std::vector<std::uint8_t> stream(64, 0xA5);
      BitWriter writer(stream.data());
      writer.Put(0x55 & ((1u << lead) - 1), lead);
      writer.PutWords(from.data(), count, 2);
      writer.Put(0x5, 3);
      std::size_t total = lead + 64 * count + 3;
      for (std::size_t b = 0; b < (total + 7) / 8 * 8; ++b) {
        std::size_t w = (b - lead) / 64;
        int want = b < lead        ? (0x55 >> b) & 1
                   : b < total - 3 ? static_cast<int>(from[2 * w] >> ((b - lead) % 64) & 1)
                   : b < total     ? (0x5 >> (b - (total - 3))) & 1
                                   : 0;
        ASSERT_EQ((stream[b / 8] >> (b % 8)) & 1, want) << lead << " " << count << " bit " << b;
      }
    }
  }
}

// A descriptor of random fields of every kind, whose width may leave bits after them unused or
// fall short of them.
RecordDescriptor RandomDescriptor(std::mt19937& random) {
  RecordDescriptor descriptor{};
  std::size_t count = random() % 9;
  int bits = 0;
  for (std::size_t i = 0; i < count; ++i) {
    int code;
    switch (random() % 4) {
      case 0:
        code = CHAR_CODE_BASE + static_cast<int>(random() % 8);
        break;
      case 1:
        code = CHAR_CODE_BASE + static_cast<int>(random() % (MAX_CHAR_BYTES + 1));
        break;
      default:
        code = static_cast<int>(random() % MAX_INT_BITS) + 1;
        break;
    }
    if (code < CHAR_CODE_BASE && random() % 2 == 0) code = -code;
    descriptor[2 + i] = static_cast<std::uint8_t>(code);
    bits += FieldBits(static_cast<FieldCode>(code));
  }
  int width = random() % 4 == 0 ? bits + static_cast<int>(random() % 41) - 20 : bits;
  SetRecordBits(descriptor, width < 0 ? 0 : width);
  return descriptor;
}

using testing::PackedRecords;
using testing::ScannedRecords;

void PackRandomLines(PackLoop loop);

// Blocks of random lines, mostly plain ones of numbers and letters and now and then anything:
// the packer gives every line the bits the field scanner gives it, whichever way it takes.
TEST(LinePacker, PacksEveryLineAsTheFieldScannerDoes) {
  for (PackLoop loop : PackLoopsHere()) {
    SCOPED_TRACE("loop " + std::to_string(static_cast<int>(loop)));
    PackRandomLines(loop);
  }
}

void PackRandomLines(PackLoop loop) {
  std::mt19937 random(12);
  const std::string plainBytes = "0123456789-abc";
  const std::string anyBytes = "09- +a\t,\r\"#\0";
  for (int round = 0; round < 1500; ++round) {
    RecordDescriptor descriptor = RandomDescriptor(random);
    FieldPlan plan(descriptor);
    std::size_t fields = plan.fields().size();
    LinePacker packer(descriptor, 64 * 1024);
    std::vector<std::string> lines(random() % std::min<std::size_t>(40, packer.linesPerBatch()));
    std::string text;
    for (std::string& line : lines) {
      bool odd = random() % 5 == 0;
      std::size_t count = odd ? random() % (fields + 3) : fields;
      for (std::size_t f = 0; f < count; ++f) {
        if (f > 0) line += random() % 4 == 0 ? ',' : '\t';
        std::size_t length = random() % (random() % 8 == 0 ? 25 : 6);
        for (std::size_t k = 0; k < length; ++k) {
          line +=
              odd ? anyBytes[random() % anyBytes.size()] : plainBytes[random() % plainBytes.size()];
        }
      }
      line += random() % 2 == 0 ? "\r\n" : "\n";
      text += line;
    }
    if (!lines.empty() && random() % 3 == 0) {  // the text's last line without its LF
      std::string& last = lines.back();
      last.resize(last.size() - (last[last.size() - 2] == '\r' ? 2 : 1));
      text.clear();
      for (const std::string& line : lines) text += line;
    }
    SCOPED_TRACE("round " + std::to_string(round));
    ASSERT_EQ(PackedRecords(descriptor, loop, text, lines.size()), ScannedRecords(plan, lines))
        << ::testing::PrintToString(text);
  }
}

RecordDescriptor DescriptorOf(const std::vector<int>& codes) {
  RecordDescriptor descriptor{};
  int bits = 0;
  for (std::size_t i = 0; i < codes.size(); ++i) {
    descriptor[2 + i] = static_cast<std::uint8_t>(codes[i]);
    bits += FieldBits(static_cast<FieldCode>(codes[i]));
  }
  SetRecordBits(descriptor, bits);
  return descriptor;
}

// The fields four lines in a row parse at once must give what the field scanner gives each line,
// in every place of a group of four, whatever the other lines hold.  Each case is one field's
// text among plain ones, in a field of each kind.
TEST(LinePacker, PacksEveryFieldOfAGroupAsTheFieldScannerDoes) {
  // An unsigned field of 17 bits (6 digits, one word a lane), a signed one of 32 (11 bytes, two
  // words), one of 53 bits (16 digits), a CHAR of 4 bytes, a signed field of 24 bits (8 bytes
  // with its sign), and a field of 1 bit.
  const std::vector<int> codes = {17, -32, 53, CHAR_CODE_BASE + 4, -24, 1};
  const std::vector<std::string> plain = {"131071", "-2147483648", "9007199254740991",
                                          "WXYZ",   "-8388608",    "1"};
  const char* cases[] = {
      // Signs and digit counts, within the widths and at them.
      "0", "-0", "7", "-7", "12", "-12", "123456", "-1234567", "12345678", "-12345678", "123456789",
      "1234567890123456", "-123456789012345", "000000000000042", "-00000001",
      // More digits than the lanes take, and more than the width holds.
      "12345678901234567", "-1234567890123456", "123456789012345678901", "99999999",
      // Texts the lanes leave to the scanner: the number parser skips blanks, takes a plus sign,
      // and stops at the first byte that is no digit.
      "+5", " 5", "\v-3", "5 ", "-", "--1", "-+1", "1-2", "12a", "a", "+", " ", "\xB9", "/", ":",
      "", "9876543210987654321098765"};
  std::mt19937 random(7);
  for (const std::string field : cases) {
    for (std::size_t column = 0; column < codes.size(); ++column) {
      // Lines of the case in every place of a group, and a count that is no multiple of four.
      for (std::size_t place = 0; place < 5; ++place) {
        std::vector<std::string> lines;
        std::string text;
        for (std::size_t r = 0; r < 11; ++r) {
          std::string line;
          for (std::size_t f = 0; f < codes.size(); ++f) {
            std::string value = plain[f];
            // Shorter fields now and then, so that lines cross the 64-byte words of stops
            // at every offset; CHAR fields shorter and longer than their length.
            if (random() % 3 == 0) value.resize(1 + random() % value.size());
            if (f == 3 && random() % 4 == 0) value = "LONGER THAN FOUR";
            if (f == column && (r == place || r == place + 4)) value = field;
            line += (f > 0 ? "\t" : "") + value;
          }
          line += random() % 3 == 0 ? "\r\n" : "\n";
          lines.push_back(line);
          text += line;
        }
        SCOPED_TRACE("field " + ::testing::PrintToString(field) + " in column " +
                     std::to_string(column) + ", line " + std::to_string(place));
        RecordDescriptor descriptor = DescriptorOf(codes);
        std::vector<std::uint8_t> want = ScannedRecords(FieldPlan(descriptor), lines);
        for (PackLoop loop : PackLoopsHere()) {
          ASSERT_EQ(PackedRecords(descriptor, loop, text, lines.size()), want)
              << "loop " << static_cast<int>(loop) << ": " << ::testing::PrintToString(text);
        }
      }
    }
  }
}

// A text for a field of code: 1 to 3 letters for a CHAR field, a number its bits hold for the
// others, now and then its largest, and the least if signed.
std::string RandomFieldText(int code, std::mt19937& random) {
  if (code >= CHAR_CODE_BASE) {
    return std::string(1 + random() % 3, static_cast<char>('A' + random() % 26));
  }
  int bits = code < 0 ? -code : code;
  std::uint64_t largest = bits == 1 ? 1 : (std::uint64_t{1} << (bits - (code < 0))) - 1;
  std::uint64_t v = random() % 3 == 0 ? largest : (random() * 7919u) % (largest + 1);
  bool negative = code < 0 && random() % 2 == 0;
  return (negative ? "-" : "") + std::to_string(negative && v == largest ? v + 1 : v);
}

// Four lines in lanes fill their records' 64-bit words: a field may cross from one word into the
// next at any bit, a word may end just after a field, and records take one word or several, the
// last of them holding 1 to 64 bits.
TEST(LinePacker, PacksFieldsAcrossTheWordsOfTheirRecordsAsTheFieldScannerDoes) {
  std::mt19937 random(5);
  for (int lead = 1; lead <= 63; ++lead) {
    for (int tail : {1, 23, 44, 56}) {
      // The lead bits first, in one field or two; then fields of each kind that cross words.
      std::vector<int> codes;
      if (lead <= 40) {
        codes = {lead};
      } else {
        codes = {lead - 20, -20};
      }
      for (int code : {-20, CHAR_CODE_BASE + 3, 33, tail}) codes.push_back(code);
      RecordDescriptor descriptor = DescriptorOf(codes);
      std::vector<std::string> lines;
      std::string text;
      for (int r = 0; r < 16; ++r) {
        std::string line;
        for (std::size_t f = 0; f < codes.size(); ++f) {
          line += (f > 0 ? "\t" : "") + RandomFieldText(codes[f], random);
        }
        line += "\n";
        lines.push_back(line);
        text += line;
      }
      SCOPED_TRACE("lead " + std::to_string(lead) + ", tail " + std::to_string(tail));
      std::vector<std::uint8_t> want = ScannedRecords(FieldPlan(descriptor), lines);
      for (PackLoop loop : PackLoopsHere()) {
        ASSERT_EQ(PackedRecords(descriptor, loop, text, lines.size()), want)
            << "loop " << static_cast<int>(loop) << ": " << ::testing::PrintToString(text);
      }
    }
  }
}

// The records of four lines in lanes go out after whatever bits the lines before them left in
// their last byte: lines that are not plain, packed alone, come first, so that a group of four
// starts at every bit of a byte.  Records of one to five words, their last word holding 1 to 64
// bits, with unused bits after the fields or none, and groups cut short at the batch's end.
TEST(LinePacker, PutsTheRecordsOfFourLinesAfterAnyBitsOfTheByteBefore) {
  std::mt19937 random(17);
  // The bits of the fields, and of the record past them.
  const std::pair<int, int> widths[] = {{9, 0},   {13, 0},  {56, 0},  {57, 0},  {63, 1},
                                        {65, 0},  {67, 0},  {120, 0}, {127, 0}, {129, 0},
                                        {196, 0}, {199, 0}, {255, 0}, {250, 3}, {193, 7},
                                        {130, 5}, {60, 3},  {40, 9},  {300, 0}, {8, 0}};
  for (auto [fieldBits, unused] : widths) {
    // Numbers of every kind and a CHAR field, the last field the bits left.
    std::vector<int> codes;
    for (int left = fieldBits; left > 0;) {
      const int choices[] = {17, -20, 31, CHAR_CODE_BASE + 3, -9};
      int code = choices[random() % 5];
      int bits = FieldBits(static_cast<FieldCode>(code));
      if (bits > left) code = bits = left;
      codes.push_back(code);
      left -= bits;
    }
    RecordDescriptor descriptor = DescriptorOf(codes);
    SetRecordBits(descriptor, fieldBits + unused);
    for (std::size_t alone = 0; alone < 8; ++alone) {
      std::vector<std::string> lines;
      std::string text;
      for (std::size_t r = 0; r < alone + 4 * 3 + random() % 4; ++r) {
        std::string line;
        for (std::size_t f = 0; f < codes.size(); ++f) {
          std::string value = RandomFieldText(codes[f], random);
          // A quoted field makes a line that is not plain.
          if (r < alone && f == 0) value = "\"" + value + "\"";
          line += (f > 0 ? "\t" : "") + value;
        }
        line += "\n";
        lines.push_back(line);
        text += line;
      }
      SCOPED_TRACE("fields of " + std::to_string(fieldBits) + " bits, " + std::to_string(unused) +
                   " unused, " + std::to_string(alone) + " lines alone first");
      std::vector<std::uint8_t> want = ScannedRecords(FieldPlan(descriptor), lines);
      for (PackLoop loop : PackLoopsHere()) {
        ASSERT_EQ(PackedRecords(descriptor, loop, text, lines.size()), want)
            << "loop " << static_cast<int>(loop) << ": " << ::testing::PrintToString(text);
      }
    }
  }
}

// Thousands of lines a batch, so that the scanner's window of ends is refilled at every offset,
// within groups of four and between them: plain lines with lines of any bytes among them, alone
// and in runs, and the batch's last lines, give the bits the field scanner gives.
TEST(LinePacker, PacksLongBatchesAsTheFieldScannerDoes) {
  const std::vector<int> codes = {17, -32, 53, CHAR_CODE_BASE + 4, -24, 1};
  const std::string plainBytes = "0123456789";
  const std::string anyBytes = "09- +a\t,\r\"#\0";
  RecordDescriptor descriptor = DescriptorOf(codes);
  FieldPlan plan(descriptor);
  std::mt19937 random(31);
  for (int round = 0; round < 12; ++round) {
    std::vector<std::string> lines(1000 + random() % 2000);
    std::string text;
    std::size_t oddRun = 0;
    for (std::string& line : lines) {
      if (oddRun == 0 && random() % 30 == 0) oddRun = 1 + random() % 6;
      bool odd = oddRun > 0;
      if (odd) --oddRun;
      std::size_t count = odd ? random() % (codes.size() + 3) : codes.size();
      for (std::size_t f = 0; f < count; ++f) {
        if (f > 0) line += random() % 4 == 0 ? ',' : '\t';
        if (f == 1 && !odd && random() % 2 == 0) line += '-';
        std::size_t length = 1 + random() % 6;
        for (std::size_t k = 0; k < length; ++k) {
          line += odd ? anyBytes[random() % anyBytes.size()] : plainBytes[random() % 10];
        }
      }
      line += random() % 2 == 0 ? "\r\n" : "\n";
      text += line;
    }
    SCOPED_TRACE("round " + std::to_string(round));
    std::vector<std::uint8_t> want = ScannedRecords(plan, lines);
    for (PackLoop loop : PackLoopsHere()) {
      ASSERT_EQ(PackedRecords(descriptor, loop, text, lines.size()), want)
          << "loop " << static_cast<int>(loop);
    }
  }
}

// A CHAR field of 2^29 bytes or more, in a group of four lines, is cut to its length as a line
// alone cuts it: the span of its bits no longer fits 32 bits.  Half a gigabyte of text, built in
// the batch itself to take it only once.
TEST(LinePacker, CutsACharFieldOfHalfAGigabyteInLanesAsALineAloneDoes) {
  if (PackLoopsHere().back() == PackLoop::PORTABLE) GTEST_SKIP() << "no lanes on this processor";
  RecordDescriptor descriptor = DescriptorOf({CHAR_CODE_BASE + 2, 5});
  // The batch's first group starts too near the text for the lanes; the second is theirs.
  std::string before;
  for (int r = 0; r < 4; ++r) before += "DE\t5\n";
  const std::string after = "\t3\nBC\t4\nFG\t6\nHI\t7\n";
  const std::size_t longest = (std::size_t{1} << 29) - 1;
  ImportBatch batch;
  batch.textSize = before.size() + longest + after.size();
  batch.text.resize(batch.textSize + 64, '7');
  std::copy(before.begin(), before.end(), batch.text.begin());
  std::fill_n(batch.text.begin() + before.size(), longest, 'A');
  std::copy(after.begin(), after.end(), batch.text.begin() + before.size() + longest);
  batch.lines = 8;
  std::vector<std::vector<std::uint8_t>> records;
  for (PackLoop loop : {PackLoop::PORTABLE, PackLoop::AVX2}) {
    PackLoop previous = UsePackLoop(loop);
    LinePacker packer(descriptor, 64 * 1024);
    UsePackLoop(previous);
    batch.records.reset();
    packer.PackBatch(batch, 0);
    records.emplace_back(batch.records.get(), batch.records.get() + packer.RecordBytes(batch));
  }
  EXPECT_EQ(records[1], records[0]);
}

}  // namespace
}  // namespace velk
