#include "platform/temporary_name.h"

#include "gtest/gtest.h"

namespace velk {
namespace {

TEST(TemporaryName, NamesTheWriterAndIsToldApartFromOtherNames) {
  unsigned long writer = 0;
  std::string made = NextTemporaryName("dir/A.BIN", 4321, 2);
  ASSERT_EQ(made.compare(0, 4, "dir/"), 0);
  EXPECT_TRUE(ParseTemporaryName(made.substr(4), "A.BIN", false, &writer)) << made;
  EXPECT_EQ(writer, 4321u);
  EXPECT_NE(NextTemporaryName("A.BIN", 4321, 2), NextTemporaryName("A.BIN", 4321, 2));

  struct {
    const char* name;
    bool foldCase;
    bool matches;
  } cases[] = {
      {"A.BIN.velk-17-0-0.tmp", false, true},
      {"a.bin.velk-17-0-0.tmp", false, false},
      {"a.bin.velk-17-0-0.tmp", true, true},  // one file on Windows
      {"AB.BIN.velk-17-0-0.tmp", true, false},
      {"A.BIN.velk-17-0.tmp", false, false},
      {"A.BIN.velk-17-0-0-0.tmp", false, false},
      {"A.BIN.velk--0-0.tmp", false, false},
      {"A.BIN.velk-17-0-0.tmp~", false, false},
      {"A.BIN.velk-1234567890-0-0.tmp", false, false},  // no process has such a number
      {"A.BIN", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParseTemporaryName(c.name, "A.BIN", c.foldCase, &writer), c.matches) << c.name;
    if (c.matches) {
      EXPECT_EQ(writer, 17u) << c.name;
    }
  }
}

}  // namespace
}  // namespace velk
