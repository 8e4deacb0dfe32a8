// Runs the checking commands of the built velk on the example data set, as the README shows them.

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "messages/check_messages.h"
#include "messages/messages.h"
#include "platform/path_bytes.h"
#include "tests/test_support.h"

namespace velk {
namespace {

using testing::Crlf;
using testing::MakeDirectory;
using testing::ReadBytes;
using testing::RunVelk;
using testing::ScopedTempDir;
using testing::WriteBytes;

// The example's layout as def.ini and its record files in data, in the current directory.
void CopyExample() {
  // The tests work on copies, since one of them appends to a record file. The targets are relative
  // paths, so a caller makes its ScopedTempDir before calling this.
  const std::string examples = std::string(VELK_SOURCE_DIR) + "/examples/";
  WriteBytes("def.ini", ReadBytes(examples + "example.ini"));
  MakeDirectory("data");
  MakeDirectory("text");
  for (const char* name : {"ITEM", "MAP", "LOG"}) {
    WriteBytes(std::string("data/") + name + ".BIN", ReadBytes(examples + "data/" + name + ".BIN"));
    WriteBytes(std::string("text/") + name + ".CSV",
               ReadBytes(examples + "expected/" + name + ".CSV"));
  }
}

TEST(ChecksEndToEnd, TheExampleDataSetPassesEveryCheck) {
  ScopedTempDir dir;
  CopyExample();
  const std::string examples = std::string(VELK_SOURCE_DIR) + "/examples/";
  // The descriptor written here is also the input of the dump below, so a fault in vkdesc can show
  // up in both comparisons.
  testing::RunResult run = RunVelk({"vkdesc", "def.ini", "ITEM", "item.dsc"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, "");
  EXPECT_EQ(ReadBytes("item.dsc"), ReadBytes(examples + "data/ITEM.DSC"));
  // The path has a backslash where CopyExample wrote the file with '/': both must lead to the same
  // file.
  run = RunVelk({"velk2csv", "item.dsc", "data\\ITEM.BIN"});
  EXPECT_EQ(run.output, ReadBytes(examples + "expected/ITEM.CSV"));

  // Both checks go over the three sections and count 120 records with no finding; the comparison
  // sets MAP against itself, so it must report no difference.
  struct {
    std::vector<std::string> args;
    std::string output;
  } cases[] = {
      {{"vkdcheck", "def.ini", "data", ".BIN"},
       ComposeMessage(MSG_RECORD_CHECK_SUMMARY, {"3", "120", "0"})},
      {{"csvcheck", "def.ini", "text", ".CSV"},
       ComposeMessage(MSG_TEXT_CHECK_SUMMARY, {"3", "120", "0"})},
      {{"vkddiff", "def.ini", "MAP", "data\\MAP.BIN", "data\\MAP.BIN"},
       ComposeMessage(MSG_DIFF_SUMMARY, {PathAsOpened("data\\MAP.BIN"),
                                         PathAsOpened("data\\MAP.BIN"), "40", "0", "0"})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0]);
    run = RunVelk(c.args);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, Crlf(c.output));
  }
}

TEST(ChecksEndToEnd, ALossyRecordIsFoundAndNothingIsWritten) {
  ScopedTempDir dir;
  CopyExample();
  // A record of the log whose status letters hold a tab: its first 17 bytes, then "A\t".
  std::string log = ReadBytes("data/LOG.BIN");
  // These 19 bytes make one whole record at the end of the file, so the earlier records keep their
  // places and the total goes from 120 to 121.
  log += log.substr(0, 17) + "A\t";
  WriteBytes("data/LOG.BIN", log);
  testing::RunResult run = RunVelk({"vkdcheck", "def.ini", "data", ".BIN"});
  EXPECT_EQ(run.status, 1);
  // The message shows the tab as a backslash and a 't', hence the doubled backslash in the
  // expected argument.
  EXPECT_EQ(run.output,
            Crlf(ComposeMessage(MSG_FINDING_AT_FIELD, {PathAsOpened("data\\LOG.BIN"), "61", "6",
                                                       "CHAR 2", FINDING_HAS_TAB, "A\\t", "A"}) +
                 ComposeMessage(MSG_RECORD_CHECK_SUMMARY, {"3", "121", "1"})));
  // The finding must leave the file as it was, with the added record and its tab still there.
  EXPECT_EQ(ReadBytes("data/LOG.BIN"), log);

  // MAP.BIN serves only as a file with other contents. Status 1 stands for a difference and 2,
  // below, for a file that is not there, so a caller can tell the two apart.
  run = RunVelk({"vkddiff", "def.ini", "LOG", "data\\LOG.BIN", "data\\MAP.BIN"});
  EXPECT_EQ(run.status, 1);
  run = RunVelk({"vkddiff", "def.ini", "LOG", "data\\LOG.BIN", "none.bin"});
  EXPECT_EQ(run.status, 2);
}

}  // namespace
}  // namespace velk
