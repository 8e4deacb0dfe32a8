#include "commands/join_path.h"

#include <string>

#include "gtest/gtest.h"

namespace velk {
namespace {

TEST(JoinPath, PutsOneSeparatorBetweenDirectoryAndName) {
  struct {
    const char* directory;
    const char* name;
    const char* extension;
    std::string path;
  } cases[] = {
      {"bin", "ITEM", ".BIN", "bin\\ITEM.BIN"},
      {"bin\\", "ITEM", ".BIN", "bin\\ITEM.BIN"},
      {"C:\\data\\", "MAP", ".CSV", "C:\\data\\MAP.CSV"},
      {"bin/", "ITEM", ".BIN", "bin/\\ITEM.BIN"},
      {"", "ITEM", ".BIN", "ITEM.BIN"},  // the current directory, never the root
      {"d", "ITEM", "", "d\\ITEM"},
      // 表 ends with 0x5C, which is its second byte and no separator.
      {"\x95\x5c", "ITEM", ".BIN", "\x95\x5c\\ITEM.BIN"},
      {"\x95\x5c\\", "ITEM", ".BIN", "\x95\x5c\\ITEM.BIN"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(JoinPath(c.directory, c.name, c.extension), c.path) << c.directory;
  }
  std::string longDirectory(300, 'd');
  EXPECT_EQ(JoinPath(longDirectory, "N", ".X"), longDirectory + "\\N.X");
}

}  // namespace
}  // namespace velk
