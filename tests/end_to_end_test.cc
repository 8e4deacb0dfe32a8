// Runs the built velk as a user would and checks the exact bytes of its standard output and its
// exit status.

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "messages/messages.h"
#include "tests/test_support.h"

namespace velk {
namespace {

using testing::Crlf;
using testing::RunVelk;
using testing::ScopedTempDir;
using testing::WriteBytes;

TEST(EndToEnd, UsageTextIsItsEightPieces) {
  ScopedTempDir dir;
  testing::RunResult run = RunVelk({});
  EXPECT_EQ(run.status, 0);
  // The exact Shift-JIS bytes, spelled out here rather than rebuilt from the program's own
  // constants, so that a changed constant cannot pass unseen.
  const std::string expected =
      "\r\n"
      " velk                                                2002/11/04 "
      "\x82\x6a\x81\x51\x82\x6b\x82\x6e\x82\x6d\r\n\r\n"
      " [\x96\xbc\x8f\xcc]\r\n"
      "        VELK Fieldpack\r\n"
      " [\x8d\x5c\x95\xb6]\r\n"
      "        velk \x83\x52\x83\x7d\x83\x93\x83\x68 \x88\xf8\x90\x94"
      "1 \x88\xf8\x90\x94"
      "2 \x88\xf8\x90\x94"
      "3 \x81\x45\x81\x45\x81\x45\r\n\r\n"
      " [\x90\xe0\x96\xbe]\r\n"
      "          velk \x82\xcd\x81\x63\x81\x63\x88\xc8\x89\xba\x97\xaa\r\n";
  EXPECT_EQ(run.output, expected);
}

TEST(EndToEnd, UnknownCommandWordsPrintNothingAndFail) {
  ScopedTempDir dir;
  for (const char* word : {"CMP", "help", "VELK2CSV", "velk2csv2", ""}) {
    testing::RunResult run = RunVelk({word});
    EXPECT_NE(run.status, 0) << word;
    EXPECT_EQ(run.output, "") << word;
  }
}

TEST(EndToEnd, DumpWritesCrLfLinesAndShiftJisText) {
  ScopedTempDir dir;
  // CHAR 4, INT -8: a Shift-JIS name (表示 is 95 5C 8E A6) and a signed byte.
  WriteBytes("d.bin", std::string("\x28\x00\x44\xf8\x00", 5));
  WriteBytes("r.bin", std::string("\x95\x5c\x8e\xa6\xff"
                                  "AB\0\0\x05",
                                  10));
  testing::RunResult run = RunVelk({"velk2csv", "d.bin", "r.bin"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, "\x95\x5c\x8e\xa6\t-1\r\nAB\t5\r\n");
}

TEST(EndToEnd, DumpStatuses) {
  ScopedTempDir dir;
  WriteBytes("d.bin", std::string("\x08\x00\x08\x00", 4));
  WriteBytes("r.bin", "A");
  struct {
    std::vector<std::string> args;
    int status;
    std::string output;
  } cases[] = {
      {{"velk2csv", "d.bin", "r.bin"}, 0, "65\r\n"},
      {{"velk2csv", "d.bin"}, 1, ""},
      {{"velk2csv"}, 1, ""},
      {{"velk2csv", "none.bin", "r.bin"},
       2,
       Crlf(ComposeMessage(MSG_DESCRIPTOR_OPEN, {"none.bin"}))},
      {{"velk2csv", "d.bin", "none.bin"}, 3, Crlf(ComposeMessage(MSG_RECORD_OPEN, {"none.bin"}))},
  };
  for (const auto& c : cases) {
    testing::RunResult run = RunVelk(c.args);
    EXPECT_EQ(run.status, c.status) << c.args.size();
    EXPECT_EQ(run.output, c.output) << c.args.size();
  }
}

// The example data set was packed by an independent packer, which also wrote the text each
// record file must print.
TEST(EndToEnd, DumpOfTheExamplesMatchesTheirIndependentText) {
  const std::string examples = std::string(VELK_SOURCE_DIR) + "/examples/";
  for (const char* section : {"ITEM", "MAP", "LOG"}) {
    testing::RunResult run = RunVelk(
        {"velk2csv", examples + "data/" + section + ".DSC", examples + "data/" + section + ".BIN"});
    EXPECT_EQ(run.status, 0) << section;
    std::string expected = testing::ReadBytes(examples + "expected/" + section + ".CSV");
    ASSERT_FALSE(expected.empty()) << section;
    EXPECT_EQ(run.output, expected) << section;
  }
}

TEST(EndToEnd, CompareStatuses) {
  ScopedTempDir dir;
  WriteBytes("a.bin", "same");
  WriteBytes("b.bin", "same");
  WriteBytes("c.bin", "sane");
  testing::RunResult same = RunVelk({"cmp", "a.bin", "b.bin"});
  EXPECT_EQ(same.status, 0);
  EXPECT_EQ(same.output, std::string(MSG_SIZE_PREFIX) + "4h 4\r\n");
  testing::RunResult differ = RunVelk({"cmp", "a.bin", "c.bin"});
  EXPECT_EQ(differ.status, 1);
  EXPECT_EQ(differ.output, "2h\t6d\t6e\r\n" + std::string(MSG_SIZE_PREFIX) + "4h 4\r\n");
  testing::RunResult missing = RunVelk({"cmp", "a.bin"});
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.output, Crlf(MSG_COMPARE_USAGE));
}

}  // namespace
}  // namespace velk
