#include "record/field_codec.h"

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "tests/test_support.h"

namespace velk {
namespace {

// Bit-at-a-time model of the stream: bit k is bit k % 8 of byte k / 8.
bool GetBit(const std::vector<std::uint8_t>& bytes, std::size_t k) {
  return ((bytes[k / 8] >> (k % 8)) & 1) != 0;
}

std::uint64_t ModelRead(const std::vector<std::uint8_t>& bytes, std::size_t pos, int bits) {
  std::uint64_t v = 0;
  for (int j = 0; j < bits; ++j) v |= std::uint64_t{GetBit(bytes, pos + j)} << j;
  return v;
}

// What a reader must return for the raw bits of a field, by the format's value rules.
std::int64_t ExpectedValue(std::uint64_t raw, int width) {
  int bits = width < 0 ? -width : width;
  if (width < 0 && ((raw >> (bits - 1)) & 1)) raw |= ~((std::uint64_t{1} << bits) - 1);
  if (bits <= 32) return static_cast<std::int32_t>(static_cast<std::uint32_t>(raw));
  return static_cast<std::int64_t>(raw);
}

std::vector<std::uint8_t> RandomBytes(std::size_t n, std::mt19937_64& random) {
  std::vector<std::uint8_t> bytes(n);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
  return bytes;
}

// Every width, signed and unsigned, at every bit offset over two 64-bit words (so fields start in
// every bit of a byte and cross every kind of boundary), into noise: the field reads back what
// was written and every other bit of the buffer keeps its value.
TEST(FieldCodec, InsertThenExtractEveryWidthAndOffset) {
  std::mt19937_64 random(12345);
  for (int bits = 1; bits <= MAX_INT_BITS; ++bits) {
    for (int sign : {1, -1}) {
      int width = sign * bits;
      for (std::size_t pos = 0; pos < 128; ++pos) {
        SCOPED_TRACE("width " + std::to_string(width) + " at bit " + std::to_string(pos));
        std::vector<std::uint8_t> before = RandomBytes(40, random);
        std::vector<std::uint8_t> after = before;
        std::uint64_t value = random();
        InsertBits(pos, after.data(), width, value);
        std::uint64_t mask = (std::uint64_t{1} << bits) - 1;
        ASSERT_EQ(ModelRead(after, pos, bits), value & mask);
        for (std::size_t k = 0; k < 8 * after.size(); ++k) {
          if (k >= pos && k < pos + static_cast<std::size_t>(bits)) continue;
          ASSERT_EQ(GetBit(after, k), GetBit(before, k)) << "neighbour bit " << k;
        }
        ASSERT_EQ(ExtractBits(pos, after.data(), width), ExpectedValue(value & mask, width));
      }
    }
  }
}

TEST(FieldCodec, ExtractReadsOnlyItsOwnBits) {
  // All ones around a field of zeros: any stray bit would show.
  std::vector<std::uint8_t> bytes(24, 0xFF);
  for (int bits = 1; bits <= MAX_INT_BITS; ++bits) {
    for (std::size_t pos = 0; pos < 16; ++pos) {
      std::vector<std::uint8_t> b = bytes;
      InsertBits(pos, b.data(), bits, 0);
      EXPECT_EQ(ExtractBits(pos, b.data(), bits), 0) << bits << " at " << pos;
      EXPECT_EQ(ExtractBits(pos, b.data(), -bits), 0) << bits << " at " << pos;
    }
  }
}

struct ValueCase {
  const char* name;
  int width;
  std::uint64_t stored;   // what InsertBits is given
  std::int64_t readBack;  // what ExtractBits must return
};

TEST(FieldCodec, ValueMeanings) {
  const ValueCase cases[] = {
      {"signed 1-bit one", -1, 1, -1},
      {"signed 4-bit 1000", -4, 8, -8},
      {"unsigned 4-bit 1000", 4, 8, 8},
      {"signed 4-bit -1", -4, static_cast<std::uint64_t>(-1), -1},
      {"signed 4-bit 20 keeps low bits", -4, 20, 4},
      {"unsigned 4-bit -3 keeps low bits", 4, static_cast<std::uint64_t>(-3), 13},
      {"unsigned 32-bit all ones", 32, 0xFFFFFFFFu, -1},
      {"unsigned 32-bit top bit", 32, 0x80000000u, -2147483648LL},
      {"signed 32-bit -1", -32, static_cast<std::uint64_t>(-1), -1},
      {"unsigned 31-bit all ones", 31, 0x7FFFFFFFu, 2147483647},
      {"unsigned 33-bit all ones", 33, 0x1FFFFFFFFull, 8589934591LL},
      {"signed 33-bit all ones", -33, 0x1FFFFFFFFull, -1},
      {"unsigned 63-bit all ones", 63, 0x7FFFFFFFFFFFFFFFull, 9223372036854775807LL},
      {"signed 63-bit minimum", -63, 0x4000000000000000ull, -4611686018427387904LL},
      {"signed 40-bit -2", -40, static_cast<std::uint64_t>(-2), -2},
  };
  for (const ValueCase& c : cases) {
    for (std::size_t pos : {0, 7, 15, 33, 57}) {
      std::uint8_t bytes[32] = {};
      InsertBits(pos, bytes, c.width, c.stored);
      EXPECT_EQ(ExtractBits(pos, bytes, c.width), c.readBack) << c.name << " at " << pos;
    }
  }
}

TEST(FieldCodec, ExactBytes) {
  // 5 into an unsigned 3-bit field at bit 14: bits 14, 15 of the first word are 1, 0 and bit 0
  // of the next word is 1.
  std::uint8_t bytes[16] = {};
  InsertBits(14, bytes, 3, 5);
  EXPECT_EQ(bytes[0], 0x00);
  EXPECT_EQ(bytes[1], 0x40);
  EXPECT_EQ(bytes[2], 0x01);
  EXPECT_EQ(bytes[3], 0x00);
  // An unsigned 16-bit field at bit 15 takes the top bit of one word and 15 bits of the next.
  std::uint8_t word[16] = {0x00, 0x80, 0xFF, 0x7F};
  EXPECT_EQ(ExtractBits(15, word, 16), 0xFFFF);
  // The field that two 16-bit words could not hold: 20 bits at bit 15.
  std::uint8_t wide[16] = {};
  InsertBits(15, wide, 20, 0xABCDE);
  EXPECT_EQ(ExtractBits(15, wide, 20), 0xABCDE);
  const std::uint8_t expected[] = {0x00, 0x00, 0x6F, 0x5E, 0x05, 0x00};  // 0xABCDE << 15
  EXPECT_EQ(std::vector<std::uint8_t>(wide, wide + 6),
            std::vector<std::uint8_t>(expected, expected + 6));
}

TEST(FieldCodec, FieldsOfRecords) {
  // 8-bit unsigned, 4-bit signed, 3-byte string: 36 bits a record.
  RecordDescriptor d = testing::MakeDescriptor(36, {8, -4, 67});
  std::vector<std::uint8_t> group(2 * 36 + STREAM_PADDING_BYTES, 0xEE);
  for (std::size_t r = 0; r < RECORDS_PER_GROUP; ++r) {
    WriteIntField(0, r, group.data(), d, static_cast<std::int64_t>(r * 10));
    WriteIntField(1, r, group.data(), d, static_cast<std::int64_t>(r % 16) - 8);
    WriteCharField(2, r, group.data(), d, r % 2 ? "AB" : "WXYZ");
  }
  for (std::size_t r = 0; r < RECORDS_PER_GROUP; ++r) {
    SCOPED_TRACE(r);
    EXPECT_EQ(ReadIntField(0, r, group.data(), d), static_cast<std::int64_t>(r * 10));
    EXPECT_EQ(ReadIntField(1, r, group.data(), d), static_cast<std::int64_t>(r % 16) - 8);
    char text[64];
    ReadCharField(2, r, group.data(), d, text);
    EXPECT_EQ(std::string(text, 3), r % 2 ? std::string("AB\0", 3) : std::string("WXY"));
  }
  // Record 1 starts at bit 36: its 8-bit field is the high nibble of byte 4 and the low nibble
  // of byte 5.
  EXPECT_EQ((group[4] >> 4) | ((group[5] & 0x0F) << 4), 10);
}

TEST(FieldCodec, CharFieldsPadCutAndStopAtZero) {
  RecordDescriptor d = testing::MakeDescriptor(35, {3, 68});  // CHAR 4 at bit 3: never byte-aligned
  std::uint8_t group[96];
  struct {
    std::string text;
    std::string stored;
  } cases[] = {
      {"AB", std::string("AB\0\0", 4)},
      {"ABCDEF", "ABCD"},
      {std::string("A\0C", 3), std::string("A\0\0\0", 4)},
      {"", std::string(4, '\0')},
  };
  for (auto& c : cases) {
    std::fill(std::begin(group), std::end(group), 0xFF);
    WriteCharField(1, 1, group, d, c.text);
    char out[64];
    ReadCharField(1, 1, group, d, out);
    EXPECT_EQ(std::string(out, 4), c.stored) << c.text;
    EXPECT_EQ(out[4], '\0');
    EXPECT_EQ(ReadIntField(0, 1, group, d), 7) << "the field before is untouched";
  }
  RecordDescriptor empty = testing::MakeDescriptor(0, {64});
  char out[64] = "x";
  ReadCharField(0, 0, group, empty, out);
  EXPECT_STREQ(out, "");
}

// Every length at every bit offset within a byte, with the first 0 byte at every place: the
// bytes come back whole, the returned text length stops at the first 0, and writing stores the
// text up to that 0.
TEST(FieldCodec, CharBitsAtEveryOffsetAndLength) {
  for (int length = 0; length <= MAX_CHAR_BYTES; ++length) {
    for (std::size_t shift = 0; shift < 8; ++shift) {
      for (int zeroAt = 0; zeroAt <= length; ++zeroAt) {
        SCOPED_TRACE("length " + std::to_string(length) + " at bit " + std::to_string(shift) +
                     ", 0 at " + std::to_string(zeroAt));
        std::string text;
        for (int m = 0; m < length; ++m) text += static_cast<char>(m == zeroAt ? 0 : 'A' + m % 26);
        // Bytes after the first 0 are kept, as a record file may hold them.
        std::vector<std::uint8_t> stream(80, 0xFF);
        for (int m = 0; m < length; ++m) {
          InsertBits(shift + 8 * static_cast<std::size_t>(m), stream.data(), 8,
                     static_cast<std::uint8_t>(text[static_cast<std::size_t>(m)]));
        }
        char out[64];
        std::size_t size = ReadCharBits(shift, stream.data(), length, out);
        ASSERT_EQ(size, static_cast<std::size_t>(zeroAt));
        ASSERT_EQ(std::string(out, static_cast<std::size_t>(length)), text);
        ASSERT_EQ(out[length], '\0');
        // Written back, the text stops at its first 0: the rest of the field becomes 0 and the
        // bits around the field keep theirs.
        std::vector<std::uint8_t> written(80, 0xFF);
        WriteCharBits(shift, written.data(), length, text);
        std::vector<std::uint8_t> expected(80, 0xFF);
        for (int m = 0; m < length; ++m) {
          InsertBits(shift + 8 * static_cast<std::size_t>(m), expected.data(), 8,
                     m < zeroAt ? static_cast<std::uint8_t>(text[static_cast<std::size_t>(m)]) : 0);
        }
        ASSERT_EQ(written, expected);
      }
    }
  }
}

// Text shorter or longer than the field, ending anywhere in the seven-byte pieces the field is
// written in: the field holds the text's bytes, cut to its length, then 0 bytes; the bytes past
// the text's end (letters here) are never taken, and the bits around the field keep theirs.
TEST(FieldCodec, WriteCharBitsTakesOnlyTheTextsBytes) {
  std::mt19937_64 random(77);
  const std::string buffer(MAX_CHAR_BYTES + 16, 'z');
  for (int length = 1; length <= MAX_CHAR_BYTES; ++length) {
    for (std::size_t shift = 0; shift < 8; ++shift) {
      for (std::size_t size = 0; size <= static_cast<std::size_t>(length) + 8; ++size) {
        SCOPED_TRACE("length " + std::to_string(length) + " at bit " + std::to_string(shift) +
                     ", text of " + std::to_string(size));
        std::string text = buffer;
        for (std::size_t m = 0; m < size; ++m) text[m] = static_cast<char>('A' + random() % 26);
        std::vector<std::uint8_t> written = RandomBytes(80, random);
        std::vector<std::uint8_t> expected = written;
        WriteCharBits(shift, written.data(), length, std::string_view(text.data(), size));
        for (std::size_t m = 0; m < static_cast<std::size_t>(length); ++m) {
          InsertBits(shift + 8 * m, expected.data(), 8,
                     m < size ? static_cast<std::uint8_t>(text[m]) : 0);
        }
        ASSERT_EQ(written, expected);
      }
    }
  }
}

TEST(FieldCodec, WritingTwiceKeepsTheSecond) {
  RecordDescriptor d = testing::MakeDescriptor(12, {-12});
  std::uint8_t group[48] = {};
  WriteIntField(0, 3, group, d, -1);
  WriteIntField(0, 3, group, d, 100);
  EXPECT_EQ(ReadIntField(0, 3, group, d), 100);
}

}  // namespace
}  // namespace velk
