#include "platform/console.h"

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

}  // namespace
}  // namespace velk
