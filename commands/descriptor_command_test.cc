/*
 * Runs the "vkdesc" handler in a temporary directory and checks its status, its output and the
 * bytes on disk. Successful runs are compared with the example's own descriptor files and with
 * bytes worked out by hand. Failing runs must print exactly one expected message and leave both an
 * older descriptor and the layout file untouched.
 */
#include "commands/descriptor_command.h"

#include <string>
#include <utility>
#include <vector>

#include "gtest/gtest.h"
#include "messages/messages.h"
#include "messages/reason.h"
#include "platform/path_bytes.h"
#include "tests/test_support.h"

namespace velk {
namespace {

using testing::FileExists;
using testing::MakeDirectory;
using testing::ReadBytes;
using testing::ScopedTempDir;
using testing::WriteBytes;

// Takes what follows the command word, so the first element here reaches the handler as args[1].
testing::HandlerRun Describe(std::vector<const char*> args) {
  return testing::RunHandler(DescriptorCommand, "vkdesc", std::move(args));
}

// The example's descriptor files were made by a packer of its own, independent of velk.
TEST(DescriptorCommand, WritesTheDescriptorTheExampleShips) {
  ScopedTempDir dir;
  const std::string examples = std::string(VELK_SOURCE_DIR) + "/examples/";
  const std::string layout = examples + "example.ini";
  for (const char* section : {"ITEM", "MAP", "LOG"}) {
    SCOPED_TRACE(section);
    // The vector holds bare pointers, so layout has to be a named string that outlives the run.
    // All three sections write to the same out.dsc, each replacing the one before.
    testing::HandlerRun run = Describe({layout.c_str(), section, "out.dsc"});
    EXPECT_EQ(run.status, DESCRIPTOR_OK);
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(ReadBytes("out.dsc"), ReadBytes(examples + "data/" + section + ".DSC"));
  }
}

TEST(DescriptorCommand, ReplacesAnOlderDescriptorWhole) {
  ScopedTempDir dir;
  WriteBytes("def.ini", "[S]\nINT 4\nCHAR 2\n");
  // Far longer than the new descriptor, so that any tail left of the old file would show in the
  // comparison.
  WriteBytes("out.dsc", std::string(5000, 'x'));
  EXPECT_EQ(Describe({"def.ini", "S", "out.dsc"}).status, DESCRIPTOR_OK);
  // The width is 4 + 16 = 20 bits, 0x14 with the low byte first; then come code 4, code 64 + 2 =
  // 0x42 and the closing 0. The length 5 is given because the bytes include zeros.
  EXPECT_EQ(ReadBytes("out.dsc"), std::string("\x14\x00\x04\x42\x00", 5));
}

TEST(DescriptorCommand, FailuresWriteNothingAndSayWhy) {
  ScopedTempDir dir;
  // T appears twice on purpose, for the row that expects MSG_SECTION_TWICE; S is the one name that
  // can be resolved.
  const std::string layout = "[S]\nINT 4\n[T]\nINT 2\n[T]\nINT 3\n";
  WriteBytes("def.ini", layout);
  WriteBytes("bad.ini", "[S]\nINT 99\n");
  MakeDirectory("sub");
  const std::string kept = "old descriptor";
  struct {
    const char* name;
    std::vector<const char*> args;
    std::string output;
  } cases[] = {
      {"too few arguments", {"def.ini", "S"}, ComposeMessage(MSG_DESCRIPTOR_USAGE, {})},
      {"no such layout",
       {"none.ini", "S", "out.dsc"},
       ComposeMessage(MSG_LAYOUT_OPEN, {"none.ini"})},
      {"layout with a problem",
       {"bad.ini", "S", "out.dsc"},
       ComposeMessage(MSG_LAYOUT_WIDTH_RANGE, {"bad.ini", "2", "[S]", "99"})},
      {"no such section",
       {"def.ini", "U", "out.dsc"},
       ComposeMessage(MSG_SECTION_MISSING, {"def.ini", "U"})},
      {"section name only a part of a header",
       {"def.ini", "[S]", "out.dsc"},
       ComposeMessage(MSG_SECTION_MISSING, {"def.ini", "[S]"})},
      {"section defined twice",
       {"def.ini", "T", "out.dsc"},
       ComposeMessage(MSG_SECTION_TWICE, {"def.ini", "T", "2"})},
      {"descriptor in place of the layout",
       {"def.ini", "S", "./def.ini"},
       ComposeMessage(MSG_SAME_FILE, {"./def.ini", "def.ini"})},
      {"directory that does not exist",
       {"def.ini", "S", "nodir\\out.dsc"},
       ComposeMessage(MSG_DESCRIPTOR_WRITE, {PathAsOpened("nodir\\out.dsc"), REASON_NOT_FOUND})},
      {"folder in the descriptor's place",
       {"def.ini", "S", "sub"},
       ComposeMessage(MSG_DESCRIPTOR_WRITE, {"sub", REASON_NOT_A_FILE})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Written afresh for each row, so that damage done by one case cannot carry over into the
    // next.
    WriteBytes("out.dsc", kept);
    testing::HandlerRun run = Describe(c.args);
    EXPECT_EQ(run.status, DESCRIPTOR_FAILED);
    EXPECT_EQ(run.output, testing::Crlf(c.output));
    EXPECT_EQ(ReadBytes("out.dsc"), kept);
    // Matters most for the row that names the layout as "./def.ini": a different spelling of the
    // path must not get it overwritten.
    EXPECT_EQ(ReadBytes("def.ini"), layout);
    // A failed write must not create the directory it lacked.
    EXPECT_FALSE(FileExists("nodir"));
  }
}

}  // namespace
}  // namespace velk
