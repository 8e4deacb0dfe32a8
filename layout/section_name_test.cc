#include "layout/section_name.h"

#include <string>

#include "gtest/gtest.h"

namespace velk {
namespace {

TEST(IsSafeSectionName, RefusesNamesThatLeaveTheDirectoryOrChangeACommandLine) {
  struct {
    std::string name;
    bool safe;
  } cases[] = {
      {"ITEM", true},
      {"two words", true},
      {"a.b", true},
      {"...x", true},
      {"sub\\ITEM", true},  // a subdirectory of the directory
      {"sub/ITEM", true},
      {"\x95\x5c", true},                          // 表: its 0x5C is not a separator
      {"\x83\x7c\x83\x58\x83\x5e\x81\x5b", true},  // ポスター: its 0x7C is not a pipe
      {"\xe8\xa1\xa8", true},                      // 表 in UTF-8
      {"", false},
      {"..", false},
      {"..\\x", false},
      {"a\\..\\..\\x", false},
      {"a/../x", false},
      {"a\\..", false},
      {".. \\x", false},  // Windows drops the trailing blank
      {"...\\x", false},
      {"\\ITEM", false},
      {"/etc/x", false},
      {"C:x", false},
      {"a:b", false},
      {"a\"b", false},
      {"a<b", false},
      {"a>b", false},
      {"a|b", false},
      {"a&b", false},
      {"a^b", false},
      {"%PATH%", false},
      {"a\tb", false},
      {"a\nb", false},
      {"a\rb", false},
      {"a\x7f", false},
      {"\x95", false},          // a double-byte character cut off
      {"\x81\x22x", false},     // a quote cannot be a second byte
      {"\x95\x5c\x7c", false},  // the pipe after 表 is a character of its own
      // Windows devices, in any directory and with any extension.
      {"CON", false},
      {"con", false},
      {"Prn", false},
      {"AUX", false},
      {"NUL.BIN", false},
      {"nul.tar.gz", false},
      {"CONIN$", false},
      {"conout$", false},
      {"COM0", false},
      {"COM9", false},
      {"lpt1", false},
      {"LPT0", false},
      {"CON.", false},
      {"AUX..", false},
      {"NUL ", false},
      {"Com1 .txt", false},
      {"sub\\NUL", false},
      {"sub/aux.x", false},
      {"PRN\\x", false},
      {"CONSOLE", true},
      {"COM10", true},
      {"LPT", true},
      {"NULL", true},
      {"CONIN", true},
      {"xCON", true},
      {" CON", true},
      {"NUL_1", true},
      {"COM\x82\x50", true},  // COM and a double-byte 1
  };
  for (const auto& c : cases) EXPECT_EQ(IsSafeSectionName(c.name), c.safe) << c.name;
}

}  // namespace
}  // namespace velk
