/*
 * Checks how markers are filled from the argument list and that a message constant holds exact
 * code page 932 bytes.
 */
#include "messages/messages.h"

#include "gtest/gtest.h"

namespace velk {
namespace {

TEST(ComposeMessage, FillsMarkersInOrder) {
  EXPECT_EQ(ComposeMessage("a %s b %d c", {"X", "12"}), "a X b 12 c");
  // The only argument goes to the first marker; with none left, the second stays as plain text.
  EXPECT_EQ(ComposeMessage("%s%s", {"1"}), "1%s");
  EXPECT_EQ(ComposeMessage("100%", {}), "100%");
  // %x is no marker, so it uses up no argument and "p" reaches %s.
  EXPECT_EQ(ComposeMessage("%x %s", {"p"}), "%x p");
}

TEST(Messages, AreTheShiftJisBytes) {
  // INI ファイル %s をオープンできません。 in code page 932, byte for byte.
  const unsigned char expected[] = {0x49, 0x4e, 0x49, 0x20, 0x83, 0x74, 0x83, 0x40, 0x83, 0x43,
                                    0x83, 0x8b, 0x20, 0x25, 0x73, 0x20, 0x82, 0xf0, 0x83, 0x49,
                                    0x81, 0x5b, 0x83, 0x76, 0x83, 0x93, 0x82, 0xc5, 0x82, 0xab,
                                    0x82, 0xdc, 0x82, 0xb9, 0x82, 0xf1, 0x81, 0x42, 0x0a};
  EXPECT_EQ(std::string(MSG_LAYOUT_OPEN),
            std::string(reinterpret_cast<const char*>(expected), sizeof expected));
}

}  // namespace
}  // namespace velk
