/*
 * Checks the descriptor helpers on small descriptors built in place. The cases cover the stored
 * width, the field list with its end, and the offsets, then which codes are valid and how many
 * bits each kind takes. Expected values are written out by hand, so they don't depend on the code
 * under test.
 */
#include "record/descriptor.h"

#include "gtest/gtest.h"
#include "tests/test_support.h"

namespace velk {
namespace {

TEST(RecordDescriptor, WidthIsLittleEndianSixteenBits) {
  RecordDescriptor d{};
  SetRecordBits(d, 0x1234);
  EXPECT_EQ(d[0], 0x34);
  EXPECT_EQ(d[1], 0x12);
  EXPECT_EQ(RecordBits(d), 0x1234);
  SetRecordBits(d, 65535);
  EXPECT_EQ(RecordBits(d), 65535);
  SetRecordBits(d, 65536 + 7);  // the width is stored in 16 bits
  EXPECT_EQ(RecordBits(d), 7);
}

// The codes take 8, 4 and 8 * (67 - 64) = 24 bits, so fields start at 0, 8 and 12 and the record
// ends at 36.
TEST(RecordDescriptor, OffsetsFollowTheCodes) {
  RecordDescriptor d = testing::MakeDescriptor(36, {8, -4, 67});
  EXPECT_EQ(FieldCount(d), 3);
  EXPECT_EQ(FieldBitOffset(0, d), 0);
  EXPECT_EQ(FieldBitOffset(1, d), 8);
  EXPECT_EQ(FieldBitOffset(2, d), 12);
  EXPECT_EQ(FieldBitOffsets(d), (std::vector<int>{0, 8, 12}));
}

TEST(RecordDescriptor, ZeroEndsTheFieldList) {
  RecordDescriptor d = testing::MakeDescriptor(99, {5, 0, 7, 7});
  EXPECT_EQ(FieldCount(d), 1);
  RecordDescriptor none = testing::MakeDescriptor(10, {});
  EXPECT_EQ(FieldCount(none), 0);
  RecordDescriptor full{};
  full.fill(1);  // no terminator anywhere: every code the buffer holds is a field
  EXPECT_EQ(FieldCount(full), static_cast<int>(DESCRIPTOR_BYTES - 2));
}

// The accepted list holds both ends of the integer and CHAR ranges; the loop takes both ends of
// the refused range.
TEST(RecordDescriptor, CodesWiderThanSixtyThreeBitsAreInvalid) {
  EXPECT_TRUE(HasValidFieldCodes(testing::MakeDescriptor(0, {63, -63, 127, 64})));
  for (int code : {-64, -100, -128}) {
    EXPECT_FALSE(HasValidFieldCodes(testing::MakeDescriptor(0, {3, code}))) << code;
  }
  EXPECT_TRUE(HasValidFieldCodes(testing::MakeDescriptor(0, {3, 0, -128})))
      << "codes after the end do not count";
}

TEST(RecordDescriptor, FieldBitsByKind) {
  EXPECT_EQ(FieldBits(1), 1);
  EXPECT_EQ(FieldBits(-63), 63);
  // Code 64 is a CHAR field of no bytes, and 127 one of 63 bytes.
  EXPECT_EQ(FieldBits(64), 0);
  EXPECT_EQ(FieldBits(127), 504);
}

}  // namespace
}  // namespace velk
