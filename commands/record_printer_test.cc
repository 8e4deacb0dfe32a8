#include "commands/record_printer.h"

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "commands/record_printer_portable.h"
#include "gtest/gtest.h"
#include "record/field_codec.h"
#include "tests/printed_lines.h"
#include "tests/test_support.h"

namespace velk {
namespace {

// Prints records records of d from stream and compares every line with the reference.
void ExpectLines(const RecordDescriptor& d, const std::vector<std::uint8_t>& stream,
                 std::size_t records) {
  FieldPlan plan(d);
  std::string expected = testing::ReferenceLines(d, stream.data(), records);
  // Every loop this processor runs (a printer given one it does not run takes the next below).
  for (RecordPrinter::Loop loop :
       {RecordPrinter::Loop::ANY_PROCESSOR, RecordPrinter::Loop::BMI2, RecordPrinter::Loop::AVX2}) {
    RecordPrinter printer(plan, loop);
    std::vector<char> text(printer.TextRoom(records));
    char* end = printer.Print(stream.data(), records * plan.recordBits(), text.data());
    ASSERT_EQ(std::string(text.data(), end), expected) << "loop " << static_cast<int>(loop);
  }
  ASSERT_EQ(PrintPortably(plan, stream.data(), records * plan.recordBits(), records), expected)
      << "the portable twin";
}

// Random bytes, with runs of zeros and of ones so that every field also meets values of few
// digits, the longest ones and the extremes of its width, and CHAR fields their text's end.
std::vector<std::uint8_t> Stream(std::size_t bytes, std::mt19937& random) {
  std::vector<std::uint8_t> stream(bytes + 64 + STREAM_PADDING_BYTES, 0);
  for (std::size_t i = 0; i < bytes; ++i) {
    switch (random() % 8) {
      case 0:
        stream[i] = 0;
        break;
      case 1:
        stream[i] = 0xFF;
        break;
      case 2:
        stream[i] = '\n';
        break;
      default:
        stream[i] = static_cast<std::uint8_t>(random());
    }
  }
  return stream;
}

TEST(RecordPrinter, EveryIntegerWidthAtEveryBitOffset) {
  std::mt19937 random(11);
  for (int bits = 1; bits <= 63; ++bits) {
    for (int code : {bits, -bits}) {
      // A 1-bit field before it gives the record an odd width, so records start at every bit
      // offset; the field is read at all eight.
      RecordDescriptor d = testing::MakeDescriptor(1 + bits, {1, code});
      std::size_t records = 200;
      std::vector<std::uint8_t> stream = Stream(records * (1 + bits) / 8 + 1, random);
      SCOPED_TRACE(code);
      ExpectLines(d, stream, records);
    }
  }
}

TEST(RecordPrinter, ExtremeValuesOfEveryWidth) {
  for (int bits = 1; bits <= 63; ++bits) {
    for (int code : {bits, -bits}) {
      for (int offset = 0; offset < 8; ++offset) {
        // Fields of all ones, of the top bit alone and of all but the top bit, after offset
        // bits of padding.
        RecordDescriptor d = testing::MakeDescriptor(
            offset + 3 * bits, offset == 0 ? std::initializer_list<int>{code, code, code}
                                           : std::initializer_list<int>{offset, code, code, code});
        std::vector<std::uint8_t> stream((offset + 3 * bits) / 8 + 1 + STREAM_PADDING_BYTES, 0);
        std::uint64_t top = std::uint64_t{1} << (bits - 1);
        std::size_t at = static_cast<std::size_t>(offset);
        for (std::uint64_t value : {2 * top - 1, top, top - 1}) {
          InsertBits(at, stream.data(), bits, value);
          at += static_cast<std::size_t>(bits);
        }
        SCOPED_TRACE(::testing::Message() << "code " << code << " offset " << offset);
        ExpectLines(d, stream, 1);
      }
    }
  }
}

TEST(RecordPrinter, CharFieldsOfEveryLength) {
  std::mt19937 random(12);
  for (int bytes = 0; bytes <= 63; ++bytes) {
    // The field before another, and as the record's last, whose step also ends the line.
    for (bool last : {false, true}) {
      int width = 3 + 8 * bytes + (last ? 0 : 16);
      RecordDescriptor d = last ? testing::MakeDescriptor(width, {3, 64 + bytes})
                                : testing::MakeDescriptor(width, {3, 64 + bytes, 66});
      std::size_t records = 100;
      std::vector<std::uint8_t> stream =
          Stream(records * static_cast<std::size_t>(width) / 8 + 1, random);
      SCOPED_TRACE(::testing::Message() << bytes << (last ? " last" : ""));
      ExpectLines(d, stream, records);
    }
  }
}

TEST(RecordPrinter, RunsOfShortFieldsOfEitherSign) {
  // Neighbours of at most four digits are printed two at a time: runs of two to seven of them,
  // unsigned and signed in every order, the widest and the narrowest, at every bit offset.
  std::mt19937 random(14);
  for (int trial = 0; trial < 200; ++trial) {
    RecordDescriptor d{};
    int bits = 0;
    int count = 2 + static_cast<int>(random() % 6);
    for (int f = 0; f < count; ++f) {
      bool isSigned = random() % 2 != 0;
      int width = 1 + static_cast<int>(random() % 13) + (isSigned ? 1 : 0);
      if (random() % 4 == 0) width = isSigned ? 14 : 13;
      d[3 + static_cast<std::size_t>(f)] = static_cast<std::uint8_t>(isSigned ? -width : width);
      bits += width;
    }
    // A field of 1 or 2 bits first makes the width odd: records start at every bit offset.
    d[2] = static_cast<std::uint8_t>(bits % 2 == 0 ? 1 : 2);
    bits += d[2];
    SetRecordBits(d, bits);
    std::size_t records = 64;
    SCOPED_TRACE(trial);
    ExpectLines(d, Stream(records * static_cast<std::size_t>(bits) / 8 + 1, random), records);
  }
}

TEST(RecordPrinter, ShortFieldsWithTheFieldAfterThem) {
  // A field of at most four digits is printed in one step with the field after it, of any kind
  // read from the same word: each kind after either sign, as a record's last field and before
  // another, at every bit offset (the field of 17 or 18 bits first makes the width odd).
  std::mt19937 random(15);
  for (int second : {3, -9, 17, -20, 26, -26, 27, -27, 32, -32, 64 + 1, 64 + 3, 64 + 6}) {
    for (int small : {1, 13, -2, -14}) {
      for (bool last : {false, true}) {
        int pair = std::abs(small) + (second > 64 ? 8 * (second - 64) : std::abs(second));
        int lead = pair % 2 == 0 ? 17 : 18;
        int width = lead + pair + (last ? 0 : 5);
        RecordDescriptor d = last ? testing::MakeDescriptor(width, {lead, small, second})
                                  : testing::MakeDescriptor(width, {lead, small, second, -5});
        std::size_t records = 64;
        SCOPED_TRACE(::testing::Message() << small << " then " << second << (last ? " last" : ""));
        ExpectLines(d, Stream(records * static_cast<std::size_t>(width) / 8 + 1, random), records);
      }
    }
  }
}

TEST(RecordPrinter, ValuesAtTheEdgesOfEachDigitCount) {
  // Where a number gains its fifth and its ninth digit the printer splits it otherwise, and the
  // digits above the last four may number one to four.
  const std::int64_t values[] = {
      0,          1,          9,          10,         99,          100,         999,
      1000,       9999,       10000,      10001,      99999,       100000,      999999,
      1000000,    9999999,    10000000,   99999999,   100000000,   100000001,   999999999,
      1000000000, 2147483647, 4294967295, -1,         -9,          -10,         -8192,
      -8193,      -9999,      -10000,     -10001,     -99999,      -100000,     -10000000,
      -99999999,  -100000000, -100000001, -999999999, -1000000000, -2147483647, -2147483648};
  for (int bits : {14, 15, 17, 20, 26, 27, 28, 31, 32}) {
    for (int code : {bits, -bits}) {
      std::vector<std::int64_t> fit;
      for (std::int64_t v : values) {
        bool fits =
            code > 0 ? v >= 0 && v < (std::int64_t{1} << bits)
                     : v >= -(std::int64_t{1} << (bits - 1)) && v < (std::int64_t{1} << (bits - 1));
        if (fits) fit.push_back(v);
      }
      // Each value in eight records in a row, after a field that makes the width odd: the value
      // is read at every bit offset.
      int lead = bits % 2 == 0 ? 3 : 4;
      auto width = static_cast<std::size_t>(lead + bits);
      RecordDescriptor d = testing::MakeDescriptor(lead + bits, {lead, code});
      std::size_t records = 8 * fit.size();
      std::vector<std::uint8_t> stream(records * width / 8 + 1 + STREAM_PADDING_BYTES, 0);
      for (std::size_t r = 0; r < records; ++r) {
        InsertBits(r * width + static_cast<std::size_t>(lead), stream.data(), bits,
                   static_cast<std::uint64_t>(fit[r / 8]));
      }
      SCOPED_TRACE(code);
      ExpectLines(d, stream, records);
    }
  }
}

TEST(RecordPrinter, LanesOutOfStepAtEveryDigitCount) {
  // The AVX2 loop prints the same field of many records at once, each in a lane of its own: the
  // values are drawn at random from those where a number gains a digit (1 to 10 of them), the
  // extremes and 0, so that the records printed together have texts of every length, in every
  // lane and beside every other length.  The field comes after one that makes the width odd, so
  // it is read at every bit offset; it ends the line, or a 2-bit field follows it, since the lanes
  // put a number's digits below its separator where both fit a lane.
  std::mt19937 random(16);
  for (int bits : {1, 2, 4, 7, 10, 13, 14, 17, 20, 24, 26, 27, 28, 30, 31, 32}) {
    for (auto [code, after] : {std::pair{bits, 0}, {-bits, 0}, {bits, 2}, {-bits, 2}}) {
      std::int64_t lowest = code > 0 ? 0 : -(std::int64_t{1} << (bits - 1));
      std::int64_t highest =
          code > 0 ? (std::int64_t{1} << bits) - 1 : (std::int64_t{1} << (bits - 1)) - 1;
      std::vector<std::int64_t> values = {0, lowest, highest, lowest + 1, highest - 1};
      for (std::int64_t power = 1; power <= 10000000000; power *= 10) {
        for (std::int64_t v : {power, power - 1, -power, 1 - power}) {
          if (v >= lowest && v <= highest) values.push_back(v);
        }
      }
      int lead = bits % 2 == 0 ? 3 : 4;
      auto width = static_cast<std::size_t>(lead + bits + after);
      RecordDescriptor d = after == 0
                               ? testing::MakeDescriptor(lead + bits, {lead, code})
                               : testing::MakeDescriptor(lead + bits + after, {lead, code, after});
      std::size_t records = 1000;
      std::vector<std::uint8_t> stream(records * width / 8 + 1 + STREAM_PADDING_BYTES, 0);
      for (std::size_t r = 0; r < records; ++r) {
        InsertBits(r * width + static_cast<std::size_t>(lead), stream.data(), bits,
                   static_cast<std::uint64_t>(values[random() % values.size()]));
      }
      SCOPED_TRACE(::testing::Message() << code << (after == 0 ? " last" : " before a field"));
      ExpectLines(d, stream, records);
    }
  }
}

TEST(RecordPrinter, EveryCountOfRecords) {
  // The AVX2 loop prints runs of records a multiple of its lanes, and the rest one at a time:
  // every count from none to past a few runs, for a width whose records start at every bit
  // offset (cycles of 8 records) and for the benchmark's record (cycles of 2).
  std::mt19937 random(17);
  const RecordDescriptor descriptors[] = {
      testing::MakeDescriptor(33, {5, -9, 65, 11}),
      testing::MakeDescriptor(196, {7, -13, 17, 68, 1, -20, 9, -32, -5, 66, 11, -16, 3, 10, 4}),
  };
  for (const RecordDescriptor& d : descriptors) {
    auto width = static_cast<std::size_t>(RecordBits(d));
    std::vector<std::uint8_t> stream = Stream(1200 * width / 8 + 1, random);
    for (std::size_t records = 0; records <= 1200; records += records < 200 ? 1 : 97) {
      SCOPED_TRACE(::testing::Message() << width << " bits, " << records << " records");
      ExpectLines(d, stream, records);
    }
  }
}

TEST(RecordPrinter, MixedRecordsAndRecordsWithoutFields) {
  std::mt19937 random(13);
  RecordDescriptor mixed =
      testing::MakeDescriptor(196, {7, -13, 17, 68, 1, -20, 9, -32, -5, 66, 11, -16, 3, 10, 4});
  ExpectLines(mixed, Stream(1000 * 196 / 8, random), 1000);
  // A width that leaves bits unused after the fields, and one shorter than its fields.
  ExpectLines(testing::MakeDescriptor(50, {5, -9, 70}), Stream(500 * 50 / 8, random), 500);
  ExpectLines(testing::MakeDescriptor(3, {-20, 66}), Stream(400, random), 500);
  ExpectLines(testing::MakeDescriptor(5, {}), Stream(10, random), 7);
}

}  // namespace
}  // namespace velk
