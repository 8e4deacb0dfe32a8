#include "record/decimal.h"

#include <cstdint>
#include <limits>
#include <random>
#include <string>

#include "gtest/gtest.h"

namespace velk {
namespace {

TEST(ParseDecimal, FollowsTheConversionRules) {
  struct {
    const char* text;
    std::int64_t value;
  } cases[] = {
      {"0", 0},
      {"42", 42},
      {"-42", -42},
      {"+7", 7},
      {" \t\n\v\f\r12", 12},
      {"- 5", 0},  // a blank after the sign ends the number
      {"+-5", 0},
      {"", 0},
      {"abc", 0},
      {"12abc", 12},
      {"1 2", 1},
      {"-0", 0},
      {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
      {"18446744073709551615", -1},  // 2^64 - 1
      {"18446744073709551616", 0},   // 2^64 wraps
      {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
      // Four digits are tested at once: a stop in each place of such a group, and bytes high
      // enough to carry into the next byte when the test adds to them.
      {"1234\372567", 1234},
      {"\377123", 0},
      {"12\37745", 12},
      {"12345:78", 12345},
      {"1234567/", 1234567},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(static_cast<std::int64_t>(ParseDecimal(c.text)), c.value) << '"' << c.text << '"';
  }
}

TEST(ParseDecimal, ThirtyTwoBitReadingWraps) {
  EXPECT_EQ(ParseDecimal32("2147483647"), 2147483647);
  EXPECT_EQ(ParseDecimal32("2147483648"), -2147483647 - 1);
  EXPECT_EQ(ParseDecimal32("4294967295"), -1);
  EXPECT_EQ(ParseDecimal32("4294967296"), 0);
  EXPECT_EQ(ParseDecimal32("-4294967297"), -1);
}

// The rules one byte at a time, as they are stated.
std::uint64_t ParseModel(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size() && std::string(" \t\n\v\f\r").find(text[i]) != std::string::npos) ++i;
  bool negative = i < text.size() && text[i] == '-';
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  std::uint64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    value = value * 10 + (text[i] - '0');
  return negative ? 0 - value : value;
}

// Random texts of every length up to 24 agree with the rules: every byte that can stop or start
// a number, including bytes just below '0' and just above '9', and views that end inside a
// longer buffer.
TEST(ParseDecimal, AgreesWithTheRulesOnRandomTexts) {
  std::mt19937 random(3);
  const std::string bytes =
      "0123456789012345678901234567890123456789 -+/:\t\x80\xb0\xfa\xff"
      "a";
  for (int round = 0; round < 200000; ++round) {
    std::string text(random() % 25, '0');
    bool digitsOnly = round % 2 == 0;
    for (char& c : text) c = bytes[random() % (digitsOnly ? 40 : bytes.size())];
    if (round % 7 == 0 && !text.empty()) text[0] = "+- "[random() % 3];
    // A view into a longer buffer: nothing past its end may be read as part of it.
    std::string buffer = text + "9999999";
    ASSERT_EQ(ParseDecimal(std::string_view(buffer.data(), text.size())), ParseModel(text))
        << '"' << text << '"';
    // Ended by a byte that is no digit, as a field between separators is, with digits again
    // after it within the 8 bytes read past it.
    std::string delimited = text + "\t99999999";
    ASSERT_EQ(ParseDelimitedDecimal(std::string_view(delimited.data(), text.size())),
              ParseModel(text))
        << '"' << text << '"';
  }
}

TEST(ParseDecimal, StopsAtTheViewsEnd) {
  std::string_view text("123456", 3);
  EXPECT_EQ(ParseDecimal(text), 123u);
}

TEST(FormatDecimal, MatchesToString) {
  const std::int64_t values[] = {0,
                                 1,
                                 -1,
                                 9,
                                 10,
                                 99,
                                 100,
                                 101,
                                 12345,
                                 -2147483648LL,
                                 2147483647,
                                 4294967295LL,
                                 std::numeric_limits<std::int64_t>::max(),
                                 std::numeric_limits<std::int64_t>::min()};
  for (std::int64_t v : values) {
    char out[MAX_DECIMAL_CHARS];
    char* end = FormatDecimal(v, out);
    EXPECT_EQ(std::string(out, end), std::to_string(v));
  }
  for (std::int64_t v = 1; v > 0 && v < std::numeric_limits<std::int64_t>::max() / 3; v *= 3) {
    char out[MAX_DECIMAL_CHARS];
    EXPECT_EQ(std::string(out, FormatDecimal(v, out)), std::to_string(v));
    EXPECT_EQ(std::string(out, FormatDecimal(-v, out)), std::to_string(-v));
  }
}

// The digits are made in blocks of eight with the leading zeros cut away, so every change in the
// number of digits is a boundary worth checking.
TEST(FormatDecimal, EveryPowerOfTenAndItsNeighbours) {
  for (std::uint64_t power = 1; power <= 1000000000000000000ull; power *= 10) {
    for (std::uint64_t v : {power - 1, power, power + 1}) {
      for (std::int64_t s : {static_cast<std::int64_t>(v), -static_cast<std::int64_t>(v)}) {
        char out[MAX_DECIMAL_CHARS];
        EXPECT_EQ(std::string(out, FormatDecimal(s, out)), std::to_string(s));
      }
    }
  }
  for (std::int64_t v :
       {std::int64_t{4294967295}, std::int64_t{4294967296}, std::int64_t{-4294967296}}) {
    char out[MAX_DECIMAL_CHARS];
    EXPECT_EQ(std::string(out, FormatDecimal(v, out)), std::to_string(v));
  }
}

// Every form of the eight-digit step the build has gives the value of its digits, the first
// digit the most significant.
TEST(EightDigitsValue, EveryFormGivesTheValueOfTheDigits) {
  std::mt19937_64 random(8);
  for (int round = 0; round < 100000; ++round) {
    std::uint64_t digits = 0;
    std::uint64_t value = 0;
    for (int i = 0; i < 8; ++i) {
      // Runs of nines and of zeros now and then, the ends of every lane's range.
      std::uint64_t digit = round % 3 == 0 ? 9 * (random() % 2) : random() % 10;
      digits |= digit << (8 * i);
      value = value * 10 + digit;
    }
    ASSERT_EQ(internal::EightDigitsValuePortable(digits), value) << std::hex << digits;
#if defined(__SSE2__)
    ASSERT_EQ(internal::EightDigitsValueSse2(digits), value) << std::hex << digits;
#endif
  }
}

// Every form of the run reader gives the value of the digits up to the first other byte, modulo
// 2^64, for runs of every length followed by any byte.
TEST(DigitRunValue, EveryFormValuesRunsOfEveryLength) {
  std::mt19937_64 random(21);
  for (int round = 0; round < 20000; ++round) {
    std::size_t length = static_cast<std::size_t>(round % 30);
    std::string text;
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < length; ++i) {
      auto digit = static_cast<char>('0' + random() % 10);
      text += digit;
      value = value * 10 + static_cast<std::uint64_t>(digit - '0');
    }
    // Any byte that is no digit ends the run, with digits and others after it.
    char end;
    do {
      end = static_cast<char>(random() % 256);
    } while (end >= '0' && end <= '9');
    text += end;
    text += "12345678901234567890";
    SCOPED_TRACE(text);
    ASSERT_EQ(internal::DigitRunValuePortable(text.c_str()), value);
#if defined(__SSE2__)
    ASSERT_EQ(internal::DigitRunValueSse2(text.c_str()), value);
#endif
  }
}

}  // namespace
}  // namespace velk
