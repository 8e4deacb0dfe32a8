/*
 * Pins down the byte order of the loads and stores and the promise that the lowest flag of
 * ZeroBytes marks a true 0 byte. Expected values are literals or built with shifts, so they do not
 * depend on the host's byte order.
 */
#include "record/little_words.h"

#include "gtest/gtest.h"

namespace velk {
namespace {

TEST(LittleWords, FirstByteIsLowest) {
  const std::uint8_t bytes[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
  EXPECT_EQ(LoadLittle64(bytes), 0xEFCDAB8967452301ull);
  EXPECT_EQ(LoadLittle32(bytes + 1), 0x89674523u);
  EXPECT_EQ(LoadLittle16(bytes + 3), 0x8967u);
  std::uint8_t out[11] = {};  // out[0] stays 0
  StoreLittle64(out + 1, 0x0807060504030201ull);
  StoreLittle16(out + 9, 0x0A09);
  for (int i = 0; i < 11; ++i) EXPECT_EQ(out[i], i) << i;
  StoreLittle32(out + 3, 0xDDCCBBAAu);
  const std::uint8_t stored[] = {0, 1, 2, 0xAA, 0xBB, 0xCC, 0xDD, 7, 8, 9, 10};
  for (int i = 0; i < 11; ++i) EXPECT_EQ(out[i], stored[i]) << i;
}

TEST(LittleWords, ZeroBytesFindsTheLowestZeroByte) {
  // Every place of the first 0 byte, under bytes of every value that is not 0, including the
  // 0x01 bytes that the test may flag falsely above a true 0.
  for (int at = 0; at < 8; ++at) {
    for (int above : {0x00, 0x01, 0x80, 0xFF}) {
      for (int below : {0x01, 0x7F, 0x80, 0xFF}) {
        std::uint64_t word = 0;
        for (int i = 0; i < 8; ++i) {
          // With at 3, below 0xFF and above 0x01, the word becomes 0x0101010100FFFFFF.
          std::uint64_t byte = i < at ? below : i == at ? 0 : above;
          word |= byte << (8 * i);
        }
        SCOPED_TRACE(testing::Message() << std::hex << word);
        ASSERT_NE(ZeroBytes(word), 0u);
        EXPECT_EQ(LowestZeroByte(word), at);
      }
    }
  }
  // The 0x01 byte at the top is not flagged: it takes a borrow from a 0 byte below to flag it
  // falsely.
  EXPECT_EQ(ZeroBytes(0x0102030405060708ull), 0u);
  EXPECT_EQ(ZeroBytes(~0ull), 0u);
  // Both flags are true ones: 0x41 ^ 0x0A is 0x4B, which absorbs the borrow from byte 0 before it
  // can reach byte 3.
  EXPECT_EQ(ZeroBytes(0x0A41410A ^ EachByte('\n')) & 0xFFFFFFFF, 0x80000080u);
}

TEST(LittleWords, LowestSetBit) {
  for (int bit = 0; bit < 64; ++bit) {
    EXPECT_EQ(LowestSetBit(std::uint64_t{1} << bit), bit);
    EXPECT_EQ(LowestSetBit(~0ull << bit), bit);
  }
}

}  // namespace
}  // namespace velk
