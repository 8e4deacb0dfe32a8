#include "commands/field_scanner.h"

#include <random>
#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace velk {
namespace {

constexpr std::uint8_t IMPORT_FLAGS = SCAN_LF | SCAN_TAB | SCAN_COMMA | SCAN_KEEP_BLANKS;

struct Scanned {
  std::string field;
  std::size_t result;
  bool operator==(const Scanned& other) const {
    return field == other.field && result == other.result;
  }
};

std::ostream& operator<<(std::ostream& out, const Scanned& s) {
  return out << "{\"" << s.field << "\", " << s.result << "}";
}

// Scans line as the import does, advancing by each result, until a call gives no field; that
// last call is listed too.
std::vector<Scanned> ScanAll(const std::string& line, int* quoteState,
                             std::uint8_t flags = IMPORT_FLAGS) {
  std::vector<Scanned> out;
  const char* cursor = line.c_str();
  for (;;) {
    std::size_t start = 99, length = 99;
    std::size_t result = ScanField(cursor, &start, &length, quoteState, '#', flags);
    out.push_back({std::string(cursor + start, length), result});
    if (result == 0) return out;
    cursor += result;
  }
}

TEST(ScanField, SplitsLinesIntoFields) {
  struct {
    const char* name;
    std::string line;
    std::vector<Scanned> fields;
    std::uint8_t flags;
  } cases[] = {
      {"tab and lf", "12\tabc\n", {{"12", 3}, {"abc", 4}, {"", 0}}, IMPORT_FLAGS},
      {"leading blank kept", " 7,x", {{" 7", 3}, {"x", 1}, {"", 0}}, IMPORT_FLAGS},
      {"quoted comma", "\"a,b\",c", {{"a,b", 6}, {"c", 1}, {"", 0}}, IMPORT_FLAGS},
      {"after closing quote dropped", "\"ab\"zz,c", {{"ab", 7}, {"c", 1}, {"", 0}}, IMPORT_FLAGS},
      {"comment first", "#x,1", {{"", 0}}, IMPORT_FLAGS},
      {"empty line", "", {{"", 0}}, IMPORT_FLAGS},
      {"lf alone", "\n", {{"", 0}}, IMPORT_FLAGS},
      {"comment field", "1\t#2\t3", {{"1", 2}, {"", 0}}, IMPORT_FLAGS},
      {"empty field between separators", "\t5\n", {{"", 1}, {"5", 2}, {"", 0}}, IMPORT_FLAGS},
      {"cr inside a field", "5\r\n", {{"5\r", 3}, {"", 0}}, IMPORT_FLAGS},
      {"cr begins a field", "5\t\r\n", {{"5", 2}, {"", 0}}, IMPORT_FLAGS},
      {"quoted lf", "\"a\nb\"\n", {{"a\nb", 6}, {"", 0}}, IMPORT_FLAGS},
      {"quote after a blank", "1, \"abc\"", {{"1", 2}, {"\"abc", 6}, {"", 0}}, IMPORT_FLAGS},
      {"shift-jis",
       "\x95\x5c\t\x83\x7c\n",
       {{"\x95\x5c", 3}, {"\x83\x7c", 3}, {"", 0}},
       IMPORT_FLAGS},
      {"tabs skipped", "\t\t7\t8", {{"7", 4}, {"8", 1}, {"", 0}}, SCAN_TAB},
      {"spaces, lf not chosen", "  7 8\n", {{"7", 4}, {"8\n", 2}, {"", 0}}, SCAN_SPACE},
      {"comma not chosen", "1,2\t3", {{"1,2", 4}, {"3", 1}, {"", 0}}, SCAN_TAB},
  };
  for (const auto& c : cases) {
    int quoteState = 0;
    EXPECT_EQ(ScanAll(c.line, &quoteState, c.flags), c.fields) << c.name;
  }
}

TEST(ScanField, ReportsWhereTheFieldLies) {
  int quoteState = 0;
  std::size_t start = 0, length = 0;
  EXPECT_EQ(ScanField("\"a,b\",c", &start, &length, &quoteState, '#', IMPORT_FLAGS), 6u);
  EXPECT_EQ(start, 1u);
  EXPECT_EQ(length, 3u);
  EXPECT_EQ(quoteState, 0);
}

TEST(ScanField, CarriesTheQuoteStateFromLineToLine) {
  int quoteState = 0;
  EXPECT_EQ(ScanAll("1\t\"ab\n", &quoteState),
            (std::vector<Scanned>{{"1", 2}, {"ab\n", 4}, {"", 0}}));
  EXPECT_EQ(quoteState, 1);
  EXPECT_EQ(ScanAll("cd\"\t5\n", &quoteState),
            (std::vector<Scanned>{{"cd", 4}, {"5", 2}, {"", 0}}));
  EXPECT_EQ(quoteState, 0);
  // A call that finds no field leaves the state alone.
  quoteState = 1;
  EXPECT_EQ(ScanAll("#x\n", &quoteState), (std::vector<Scanned>{{"", 0}}));
  EXPECT_EQ(quoteState, 1);
}

TEST(ScanField, ScansAFieldOfAnyLength) {
  std::string line(100000, 'x');
  int quoteState = 0;
  EXPECT_EQ(ScanAll(line + "\t1\n", &quoteState),
            (std::vector<Scanned>{{line, line.size() + 1}, {"1", 2}, {"", 0}}));
}

// The scanning rules one byte at a time, the way they are stated: the scanner takes runs of plain
// bytes at once and must end every field where this does.
std::size_t ScanFieldModel(const char* line, std::size_t* start, std::size_t* length,
                           int* quoteState, char commentChar, std::uint8_t flags) {
  *start = 0;
  *length = 0;
  std::size_t k = 0;
  if ((flags & SCAN_KEEP_BLANKS) == 0) {
    while (line[*start] == '\t' || (line[*start] == ' ' && (flags & SCAN_SPACE) != 0)) ++*start;
  }
  char first = line[*start];
  if (first == '\r' || first == '\0' || first == '\n' || first == commentChar) return 0;
  for (;;) {
    char ch = line[*start + *length + k];
    if (ch == '"') {
      if (*quoteState == 1) {
        *quoteState = 0;
        ++k;
      } else {
        *quoteState = 1;
        ++*start;
      }
      continue;
    }
    if (ch == '\0') return *start + *length + k;
    bool separator = (ch == '\n' && (flags & SCAN_LF)) || (ch == '\t' && (flags & SCAN_TAB)) ||
                     (ch == ',' && (flags & SCAN_COMMA)) || (ch == ' ' && (flags & SCAN_SPACE));
    if (*quoteState == 0 && separator) return *start + *length + k + 1;
    if (k == 0) {
      ++*length;
    } else {
      ++k;
    }
  }
}

// Runs of plain bytes are scanned several bytes a turn: a run of every length up to three turns
// and more, ended by each kind of stop, ends where the stop is.
TEST(ScanField, EndsARunOfAnyLengthAtItsStop) {
  for (std::size_t run = 0; run <= 13; ++run) {
    for (const char* stop : {"\t9", ",9", "\n", "", " 9", "\"q\"\t9"}) {
      std::string line = std::string(run, 'x') + stop;
      SCOPED_TRACE(::testing::PrintToString(line));
      int quoteState = 0;
      std::size_t start = 0, length = 0;
      std::size_t advance =
          ScanField(line.c_str(), &start, &length, &quoteState, '#', IMPORT_FLAGS);
      std::size_t expectedStart = 0, expectedLength = 0;
      int modelQuote = 0;
      std::size_t expected = ScanFieldModel(line.c_str(), &expectedStart, &expectedLength,
                                            &modelQuote, '#', IMPORT_FLAGS);
      EXPECT_EQ(advance, expected);
      EXPECT_EQ(start, expectedStart);
      EXPECT_EQ(length, expectedLength);
      EXPECT_EQ(quoteState, modelQuote);
    }
  }
}

TEST(ScanField, AgreesWithTheRulesOnRandomLines) {
  std::mt19937 random(11);
  const char alphabet[] = {'a', '7', '"', '\t', ',', ' ', '\n', '\r', '#'};
  for (int round = 0; round < 20000; ++round) {
    std::string line(random() % 16, 'a');
    for (char& c : line) c = alphabet[random() % sizeof alphabet];
    auto flags =
        static_cast<std::uint8_t>(random() % 16 | (random() % 2 != 0 ? SCAN_KEEP_BLANKS : 0));
    int quote = static_cast<int>(random() % 2);
    int modelQuote = quote;
    std::size_t at = 0;
    // Field by field along the line, as the import walks it.
    for (int field = 0; field < 8; ++field) {
      std::size_t start, length, modelStart, modelLength;
      std::size_t advance = ScanField(line.c_str() + at, &start, &length, &quote, '#', flags);
      std::size_t expected =
          ScanFieldModel(line.c_str() + at, &modelStart, &modelLength, &modelQuote, '#', flags);
      ASSERT_EQ(advance, expected) << ::testing::PrintToString(line) << " field " << field;
      ASSERT_EQ(start, modelStart);
      ASSERT_EQ(length, modelLength);
      ASSERT_EQ(quote, modelQuote);
      at += advance;
    }
  }
}

}  // namespace
}  // namespace velk
