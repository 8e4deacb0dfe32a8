#include "platform/temporary_name.h"

#include <new>
#include <string>

#include "gtest/gtest.h"

namespace velk {
namespace {

TEST(TemporaryName, NamesTheWriterAndIsToldApartFromOtherNames) {
  unsigned long writer = 0;
  std::string made = NextTemporaryName("dir/A.BIN", 4321, 2);
  ASSERT_EQ(made.compare(0, 10, "dir/A.BIN."), 0);
  EXPECT_TRUE(ParseTemporaryName(made.substr(4), &writer)) << made;
  EXPECT_EQ(writer, 4321u);
  EXPECT_NE(NextTemporaryName("A.BIN", 4321, 2), NextTemporaryName("A.BIN", 4321, 2));

  struct {
    const char* name;
    bool matches;
  } cases[] = {
      {"A.BIN.velk-17-0-0.tmp", true},
      {"a b.csv.velk-17-3-99.tmp", true},
      {"A.BIN.velk-5-0-0.tmp.velk-17-0-0.tmp", true},  // a file's own name may look like one
      {".velk-17-0-0.tmp", false},                     // the temporary of no file
      {"A.BIN.velk-17-0.tmp", false},
      {"A.BIN.velk-17-0-0-0.tmp", false},
      {"A.BIN.velk--0-0.tmp", false},
      {"A.BIN.velk-17-0-0.tmp~", false},
      {"A.BIN.velk-17-0-0.tmp.velk-", false},
      {"A.BIN.velk-1234567890-0-0.tmp", false},  // no process has such a number
      {"A.BIN", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParseTemporaryName(c.name, &writer), c.matches) << c.name;
    if (c.matches) {
      EXPECT_EQ(writer, 17u) << c.name;
    }
  }
}

int sweeps = 0;

// A sweep that runs out of memory the first time it is called.
void SweepThatFailsAtFirst(const std::string&) {
  if (sweeps++ == 0) throw std::bad_alloc();
}

TEST(SweepFolderOnce, SweepsAFolderAgainOnlyAfterASweepThatThrew) {
  const std::string folder = "/a folder only this test sweeps";
  EXPECT_THROW(SweepFolderOnce(folder, SweepThatFailsAtFirst), std::bad_alloc);
  SweepFolderOnce(folder, SweepThatFailsAtFirst);
  SweepFolderOnce(folder, SweepThatFailsAtFirst);
  EXPECT_EQ(sweeps, 2);
}

}  // namespace
}  // namespace velk
