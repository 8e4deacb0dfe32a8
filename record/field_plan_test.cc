/*
 * Checks the plan in two ways: against numbers worked out by hand, and against the descriptor's
 * own readers. The first tests build small descriptors from a width and a list of codes and
 * compare offsets, kinds and widths with literals. The last fills a stream with pseudo-random
 * bytes and reads each field twice, by the plan's offset and by the field's index, so its expected
 * values come from ReadCharField and ReadIntField.
 */
#include "record/field_plan.h"

#include <random>
#include <vector>

#include "gtest/gtest.h"
#include "tests/test_support.h"

namespace velk {
namespace {

TEST(FieldPlan, FieldsOfTheWorkedExample) {
  FieldPlan plan(testing::MakeDescriptor(36, {8, -4, 67}));
  // Stops the test on a wrong count, since the loop below indexes three fields.
  ASSERT_EQ(plan.fields().size(), 3u);
  EXPECT_EQ(plan.recordBits(), 36u);
  EXPECT_EQ(plan.fieldBits(), 36u);
  struct Expected {
    std::size_t bitOffset;
    FieldKind kind;
    int bits;
    int bytes;
  } expected[] = {
      {0, FieldKind::UNSIGNED, 8, 0}, {8, FieldKind::SIGNED, 4, 0}, {12, FieldKind::CHAR, 24, 3}};
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const PlannedField& field = plan.fields()[i];
    EXPECT_EQ(field.bitOffset, expected[i].bitOffset);
    EXPECT_EQ(field.kind, expected[i].kind);
    EXPECT_EQ(field.bits, expected[i].bits);
    EXPECT_EQ(field.bytes, expected[i].bytes);
    EXPECT_EQ(field.code,
              FieldCodeAt(testing::MakeDescriptor(36, {8, -4, 67}), static_cast<int>(i)));
  }
}

TEST(FieldPlan, KindsByCode) {
  // The codes sit at the edges of the ranges: 32, read with a sign, between 31 and 33, which are
  // not; 63, the last integer code, beside 64, the first CHAR code.
  struct Case {
    int code;
    FieldKind kind;
  } cases[] = {{1, FieldKind::UNSIGNED},  {31, FieldKind::UNSIGNED}, {32, FieldKind::SIGNED},
               {33, FieldKind::UNSIGNED}, {63, FieldKind::UNSIGNED}, {-1, FieldKind::SIGNED},
               {-32, FieldKind::SIGNED},  {-63, FieldKind::SIGNED},  {64, FieldKind::CHAR},
               {127, FieldKind::CHAR}};
  for (const Case& c : cases) {
    // The width of 0 plays no part here: a field's kind comes from its code alone.
    FieldPlan plan(testing::MakeDescriptor(0, {c.code}));
    ASSERT_EQ(plan.fields().size(), 1u) << c.code;
    EXPECT_EQ(plan.fields()[0].kind, c.kind) << c.code;
  }
}

TEST(FieldPlan, WidthAndFieldsNeedNotAgree) {
  FieldPlan wide(
      testing::MakeDescriptor(100, {5, 0, 7}));  // 0 ends the list; the width is kept as given
  EXPECT_EQ(wide.fields().size(), 1u);
  EXPECT_EQ(wide.recordBits(), 100u);
  EXPECT_EQ(wide.fieldBits(), 5u);
  // Code -20 takes 20 bits and 66 takes 2 bytes, so the fields cover 36 bits of a record said to
  // be 3 wide.
  FieldPlan narrow(testing::MakeDescriptor(3, {-20, 66}));
  EXPECT_EQ(narrow.recordBits(), 3u);
  EXPECT_EQ(narrow.fieldBits(), 36u);
  FieldPlan none(testing::MakeDescriptor(10, {}));
  EXPECT_TRUE(none.fields().empty());
  EXPECT_EQ(none.fieldBits(), 0u);
}

// A plan reads every field of every record as the descriptor's own field readers do.
TEST(FieldPlan, ReadsAsTheDescriptorReaders) {
  RecordDescriptor d =
      testing::MakeDescriptor(0, {7, -13, 17, 68, 1, -20, 32, -32, 63, -63, 64, 127, 3});
  // Set only now, as the width depends on the codes: they take 787 bits, and 5 spare ones make the
  // stride 792. A reader that stepped by the fields' sum would go wrong from record 1 on.
  SetRecordBits(d, FieldBitOffset(FieldCount(d), d) + 5);
  FieldPlan plan(d);
  std::vector<std::uint8_t> stream(40 * plan.recordBits() / 8 + 64 + STREAM_PADDING_BYTES);
  // The fixed seed gives the same bytes on each run, so a failure can be repeated.
  std::mt19937 random(7);
  for (std::uint8_t& b : stream) b = static_cast<std::uint8_t>(random());
  for (std::size_t r = 0; r < 40; ++r) {
    for (std::size_t i = 0; i < plan.fields().size(); ++i) {
      SCOPED_TRACE(::testing::Message() << "record " << r << " field " << i);
      const PlannedField& field = plan.fields()[i];
      std::size_t bitPos = r * plan.recordBits() + field.bitOffset;
      if (field.kind == FieldKind::CHAR) {
        char ours[64];
        char theirs[64];
        ReadCharBits(bitPos, stream.data(), field.bytes, ours);
        ReadCharField(static_cast<int>(i), r, stream.data(), d, theirs);
        // The explicit length keeps a 0 byte in the random text from ending the comparison early.
        EXPECT_EQ(std::string(ours, static_cast<std::size_t>(field.bytes)),
                  std::string(theirs, static_cast<std::size_t>(field.bytes)));
      } else {
        EXPECT_EQ(ExtractBits(bitPos, stream.data(), field.reading),
                  ReadIntField(static_cast<int>(i), r, stream.data(), d));
      }
    }
  }
}

}  // namespace
}  // namespace velk
