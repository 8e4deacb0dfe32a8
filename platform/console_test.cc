#include "platform/console.h"

#include <initializer_list>
#include <string>
#include <string_view>

#include "gtest/gtest.h"
#include "tests/test_support.h"

namespace velk {
namespace {

TEST(Console, EveryLineFeedBecomesCrLf) {
  testing::CapturedStdout out;
  StdoutWrite("a\nb");
  StdoutWrite("\n\n");
  StdoutWrite("c\r\n");  // text mode adds a CR even after one already there
  EXPECT_EQ(out.text(), "a\r\nb\r\n\r\nc\r\r\n");
}

TEST(Console, LargeWritesArriveWhole) {
  testing::CapturedStdout out;
  std::string big(1000000, 'z');
  big[500000] = '\n';
  StdoutWrite(big);
  std::string expected = big.substr(0, 500000) + "\r\n" + big.substr(500001);
  EXPECT_EQ(out.text(), expected);
}

// What the writes come out as where standard output is converted for a UTF-8 terminal.
std::string AsForATerminal(std::initializer_list<std::string_view> writes,
                           std::string_view name = {}) {
  std::string sink;
  SetStdoutSinkForTesting(&sink, /*utf8=*/true);
  for (std::string_view w : writes) StdoutWrite(w);
  if (!name.empty()) StdoutWriteName(name);
  SetStdoutSinkForTesting(nullptr);
  return sink;
}

bool IsCp932Lead(int byte) {
  return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

// True when text is exactly one UTF-8 encoded character beyond ASCII.
bool IsOneCharacter(const std::string& text) {
  if (text.size() < 2 || text.size() > 4) return false;
  auto lead = static_cast<unsigned char>(text[0]);
  std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
  if (length != text.size()) return false;
  for (std::size_t i = 1; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) return false;
  }
  return true;
}

TEST(ConsoleConversion, EveryDoubleByteCodeIsOneCharacterOrPassesThrough) {
  int characters = 0;
  for (int lead = 0x81; lead <= 0xFC; ++lead) {
    if (!IsCp932Lead(lead)) continue;
    for (int trail = 0x40; trail <= 0xFC; ++trail) {
      if (trail == 0x7F) continue;
      const std::string pair = {static_cast<char>(lead), static_cast<char>(trail)};
      SCOPED_TRACE(::testing::Message() << std::hex << lead << trail);
      std::string whole = AsForATerminal({pair});
      // Split between two writes, the character must come out the same.
      ASSERT_EQ(AsForATerminal({pair.substr(0, 1), pair.substr(1)}), whole);
      if (IsOneCharacter(whole)) {
        ++characters;
      } else {
        // Not a character of the code page: its first byte as it is, the second read afresh.
        ASSERT_EQ(whole, pair.substr(0, 1) + AsForATerminal({pair.substr(1)}));
      }
    }
  }
  EXPECT_GT(characters, 0);
}

struct Conversion {
  const char* name;
  const char* cp932;
  const char* utf8;
};

TEST(ConsoleConversion, IsTheSystemsCodePage932) {
  const Conversion cases[] = {
      {"backslash stays a backslash", "a\\b", "a\\b"},
      {"tilde stays a tilde", "~", "~"},
      {"half-width katakana", "\xb1", "\xef\xbd\xb1"},             // ｱ U+FF71
      {"full-width backslash", "\x81\x5f", "\xef\xbc\xbc"},        // ＼ U+FF3C
      {"wave dash of code page 932", "\x81\x60", "\xef\xbd\x9e"},  // ～ U+FF5E
      {"parallel", "\x81\x61", "\xe2\x88\xa5"},                    // ∥ U+2225
      {"full-width minus", "\x81\x7c", "\xef\xbc\x8d"},            // － U+FF0D
      {"cent", "\x81\x91", "\xef\xbf\xa0"},                        // ￠ U+FFE0
      {"not sign", "\x81\xca", "\xef\xbf\xa2"},                    // ￢ U+FFE2
      {"trail byte 0x5C", "\x95\x5c", "\xe8\xa1\xa8"},             // 表 U+8868
      {"circled one (NEC row 13)", "\x87\x40", "\xe2\x91\xa0"},    // ① U+2460
      {"NEC-selected IBM extension", "\xed\x40", "\xe7\xba\x8a"},  // 纊 U+7E8A
      {"IBM extension", "\xfa\x40", "\xe2\x85\xb0"},               // ⅰ U+2170
      {"last character", "\xfc\x4b", "\xe9\xbb\x91"},              // 黑 U+9ED1
      {"line end", "\x82\xa0\n", "\xe3\x81\x82\r\n"},              // あ, LF folded
      {"unassigned pair", "\x85\x40", "\x85@"},
      {"lead byte at the very end", "A\x82", "A\x82"},
  };
  for (const Conversion& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(AsForATerminal({c.cp932}), c.utf8);
  }
}

TEST(ConsoleConversion, ACharacterSplitAcrossWritesWaitsForItsSecondByte) {
  // ファイル written a byte at a time.
  EXPECT_EQ(AsForATerminal({"\x83", "\x74\x83", "\x40", "\x83\x43\x83", "\x8b"}),
            "\xe3\x83\x95\xe3\x82\xa1\xe3\x82\xa4\xe3\x83\xab");
  // A block this large is converted as it is written, not gathered with what follows: its last
  // byte, the first of あ, must wait for the next write.
  const std::string block = std::string(300000, 'a') + "\x82";
  std::string sink;
  SetStdoutSinkForTesting(&sink, /*utf8=*/true);
  StdoutWriteCrLf(block.data(), block.size());
  EXPECT_EQ(sink.size(), block.size() - 1);
  StdoutWrite("\xa0");
  SetStdoutSinkForTesting(nullptr);
  EXPECT_EQ(sink, block.substr(0, block.size() - 1) + "\xe3\x81\x82");
}

#ifndef _WIN32
TEST(ConsoleConversion, AUtf8NameReachesTheTerminalAsItIs) {
  const std::string utf8Name = "data/\xe8\xa1\xa8.BIN";  // data/表.BIN as a Linux shell types it
  const std::string cp932Name = "data/\x95\x5c.BIN";     // the same name written on Windows
  EXPECT_EQ(AsForATerminal({"\x83\x74 "}, utf8Name), "\xe3\x83\x95 " + utf8Name);
  EXPECT_EQ(AsForATerminal({"\x83\x74 "}, cp932Name), "\xe3\x83\x95 " + utf8Name);
  // A name is no second byte for a lead byte written before it.
  EXPECT_EQ(AsForATerminal({"x\x82"}, "n"), "x\x82n");
}
#endif

TEST(ConsoleConversion, APipeGetsTheProgramsBytes) {
  testing::CapturedStdout out;
  StdoutWrite("\x83\x74\x83");
  StdoutWriteName("\xe8\xa1\xa8");
  StdoutWrite("\x40\n");
  EXPECT_EQ(out.text(), "\x83\x74\x83\xe8\xa1\xa8\x40\r\n");
}

}  // namespace
}  // namespace velk
