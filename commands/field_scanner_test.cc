#include "commands/field_scanner.h"

#include <cstring>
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

// The stops of text one byte at a time, as FindStops states them.
std::vector<std::uint64_t> StopsModel(const std::string& text) {
  std::vector<std::uint64_t> stops(2 * ((text.size() + 63) / 64), 0);
  for (std::size_t i = 0; i < text.size(); ++i) {
    bool separator = text[i] == '\t' || text[i] == ',';
    bool other = std::string("\n\r\"#", 4).find(text[i]) != std::string::npos || text[i] == '\0';
    if (separator || other) stops[i / 64 * 2] |= std::uint64_t{1} << (i % 64);
    if (other) stops[i / 64 * 2 + 1] |= std::uint64_t{1} << (i % 64);
  }
  return stops;
}

// Every search this processor runs finds the stops of the model, at every length and every
// position of a stop within a word, whatever lies past the end.
TEST(FindStops, EverySearchFindsTheStopsOfTheRules) {
  std::mt19937 random(5);
  // Besides the stops, bytes that share their low four bits with one of them.
  const char alphabet[] = {'a',    '\t',   ',',    '\n',   '"',    '\0',   '\r',   '#',
                           '\x80', '\xac', '\x0c', '\x29', '\x89', '\x1a', '\x3d', '\x12'};
  for (StopSearch search : StopSearchesHere()) {
    UseStopSearch(search);
    for (int round = 0; round < 3000; ++round) {
      std::string text(random() % 300, 'a');
      for (char& c : text) c = alphabet[random() % (round % 2 == 0 ? 2 : sizeof alphabet)];
      std::string padded = text + std::string(63, '\t');
      std::vector<std::uint64_t> stops(2 * ((text.size() + 63) / 64), 0x5555);
      FindStops(padded.data(), text.size(), stops.data());
      ASSERT_EQ(stops, StopsModel(text))
          << static_cast<int>(search) << " " << ::testing::PrintToString(text);
    }
  }
  UseStopSearch(StopSearchesHere().back());
}

// The fields of one line as the import always split it: ScanField along the line as text mode
// reads it, from outside quotes.
std::vector<std::string> ScannedFields(std::string line, std::size_t fieldCount) {
  if (line.size() >= 2 && line.compare(line.size() - 2, 2, "\r\n") == 0) {
    line.erase(line.size() - 2, 1);
  }
  std::vector<std::string> fields;
  const char* cursor = line.c_str();
  int quote = 0;
  for (std::size_t i = 0; i < fieldCount; ++i) {
    std::size_t start, length;
    const char* from = cursor;
    cursor += ScanField(cursor, &start, &length, &quote, '#', IMPORT_FLAGS);
    fields.emplace_back(from + start, length);
  }
  return fields;
}

// True when a double quote or a 0 byte comes before the line's end, before the separator that
// ends its field fieldCount - 1 and before a field that begins with a CR or '#', which ends the
// line's fields.
bool QuoteOrZeroAmongFields(const std::string& line, std::size_t fieldCount) {
  std::size_t separators = 0;
  bool fieldStart = true;
  for (char c : line) {
    if (separators == fieldCount || c == '\n') return false;
    if (fieldStart && (c == '\r' || c == '#')) return false;
    if (c == '"' || c == '\0') return true;
    fieldStart = c == '\t' || c == ',';
    if (fieldStart) ++separators;
  }
  return false;
}

// Random blocks of lines of the bytes that matter, split by the block scanner with every stop
// search: each line it splits gives the fields ScanField gives, and it leaves to ScanField
// exactly the lines with a double quote or a 0 byte among those fields.
TEST(BlockScanner, SplitsLinesAsScanFieldDoes) {
  std::mt19937 random(9);
  const char alphabet[] = {'a', '7', '-', '\t', ',', ' ', '\n', '\r', '#', '"', '\0'};
  std::vector<std::uint64_t> stops;
  std::vector<std::uint32_t> ends;
  for (StopSearch search : StopSearchesHere()) {
    UseStopSearch(search);
    for (int round = 0; round < 4000; ++round) {
      std::size_t size = random() % (round % 10 == 0 ? 400 : 40);
      std::string block(size, 'a');
      for (char& c : block) c = alphabet[random() % (round % 3 == 0 ? 9 : sizeof alphabet)];
      if (round % 4 == 0) {
        for (std::size_t i = 1; i < block.size(); ++i) {
          if (block[i] == '\n' && random() % 2 == 0) block[i - 1] = '\r';  // CR LF lines
        }
      }
      std::size_t fieldCount = random() % 7;
      std::vector<char> text(block.begin(), block.end());
      text.resize(block.size() + 64, '9');
      BlockScanner scanner(text.data(), block.size(), &stops, &ends, fieldCount + 1);
      std::size_t at = 0;
      while (at < block.size()) {
        std::size_t lf = block.find('\n', at);
        std::size_t next = lf == std::string::npos ? block.size() : lf + 1;
        std::string line = block.substr(at, next - at);
        SCOPED_TRACE(::testing::PrintToString(line) + " search " +
                     std::to_string(static_cast<int>(search)));
        std::vector<std::string> given(fieldCount);
        bool split = scanner.SplitLine(fieldCount, [&](std::size_t i, std::string_view field) {
          ASSERT_LT(i, fieldCount);
          given[i] = std::string(field);
          ASSERT_LT(field.data() + field.size(), text.data() + text.size());
          char after = field.data()[field.size()];
          ASSERT_FALSE(after >= '0' && after <= '9');
        });
        ASSERT_EQ(scanner.lineBegin(), text.data() + at);
        ASSERT_EQ(scanner.lineEnd(), text.data() + next);
        ASSERT_EQ(split, !QuoteOrZeroAmongFields(line, fieldCount));
        if (split) {
          ASSERT_EQ(given, ScannedFields(line, fieldCount));
        }
        at = next;
      }
    }
  }
  UseStopSearch(StopSearchesHere().back());
}

// True when the line is a plain one: fieldCount fields of text with none of the bytes that stop a
// plain split, and a LF or CR LF at its end.
bool PlainLine(const std::string& line, std::size_t fieldCount) {
  if (line.empty() || line.back() != '\n') return false;
  std::size_t body = line.size() - (line.size() >= 2 && line[line.size() - 2] == '\r' ? 2 : 1);
  std::size_t separators = 0;
  for (std::size_t i = 0; i < body; ++i) {
    if (std::string("\"\r#\0", 4).find(line[i]) != std::string::npos) return false;
    if (line[i] == '\t' || line[i] == ',') ++separators;
  }
  return separators + 1 == fieldCount;
}

// The fields of a plain line from the ends SplitPlainLine gives.
std::vector<std::string> FieldsAt(const char* text, const std::uint32_t* ends,
                                  std::size_t fieldCount) {
  std::vector<std::string> fields;
  std::size_t begin = std::uint32_t{ends[-1] + 1u};
  for (std::size_t i = 0; i < fieldCount; ++i) {
    fields.emplace_back(text + begin, ends[i] - begin);
    begin = ends[i] + 1;
  }
  return fields;
}

// Blocks of thousands of lines, so that the window of ends is refilled at every offset within a
// line and within a word of stops: plain lines, lines of every kind that is not plain among
// them, lines longer than the window in bytes and in stops, and the block's last lines with and
// without their LF.  Each line is tried as a plain one first, as the import does, and then split
// or skipped; at times four are split after one Reserve, and their ends must all still hold.
TEST(BlockScanner, SplitsPlainLinesAsScanFieldDoes) {
  std::mt19937 random(21);
  const std::string plainBytes = "0123456789-ab ";
  const std::vector<std::string> oddFields = {
      "\"7\"", "a\"b", "\r", "1\r2", "#", "#1", "9#", std::string(1, '\0'), "\"a\tb\""};
  std::vector<std::uint64_t> stops;
  std::vector<std::uint32_t> ends;
  for (StopSearch search : StopSearchesHere()) {
    UseStopSearch(search);
    for (int round = 0; round < 40; ++round) {
      std::size_t fieldCount = 1 + random() % 6;
      std::vector<std::string> lines(random() % 3000);
      std::string block;
      for (std::string& line : lines) {
        std::size_t count = random() % 8 == 0 ? random() % (fieldCount + 2) : fieldCount;
        if (random() % 400 == 0) count = 3000;  // more stops than the window holds
        for (std::size_t f = 0; f < count; ++f) {
          if (f > 0) line += random() % 3 == 0 ? ',' : '\t';
          std::size_t length = random() % 300 == 0 ? 5000 + random() % 3000 : random() % 7;
          for (std::size_t k = 0; k < length; ++k) line += plainBytes[random() % plainBytes.size()];
          if (random() % 40 == 0) line += oddFields[random() % oddFields.size()];
        }
        line += random() % 3 == 0 ? "\r\n" : "\n";
        block += line;
      }
      if (!lines.empty() && random() % 2 == 0) {  // the last line without its LF, or its CR LF
        std::string& last = lines.back();
        std::size_t cut = last.size() >= 2 && last[last.size() - 2] == '\r' ? 2 : 1;
        last.resize(last.size() - 1 - (random() % 2 == 0 ? 0 : cut - 1));
        block.clear();
        for (const std::string& line : lines) block += line;
      }
      std::vector<char> text(block.begin(), block.end());
      text.resize(block.size() + 64, '9');
      BlockScanner scanner(text.data(), block.size(), &stops, &ends, 4 * (fieldCount + 1));
      std::size_t at = 0;
      for (std::size_t r = 0; r < lines.size();) {
        SCOPED_TRACE("round " + std::to_string(round) + " line " + std::to_string(r) + " search " +
                     std::to_string(static_cast<int>(search)));
        // A group of plain lines split together, as the lanes split them.
        std::size_t group = random() % 4 == 0 ? 4 : 1;
        if (group > 1) scanner.Reserve(4 * (fieldCount + 1));
        std::vector<const std::uint32_t*> split;
        for (std::size_t g = 0; g < group && r + g < lines.size(); ++g) {
          const std::uint32_t* lineEnds = scanner.SplitPlainLine(fieldCount);
          ASSERT_EQ(lineEnds != nullptr, PlainLine(lines[r + g], fieldCount))
              << ::testing::PrintToString(lines[r + g]);
          if (lineEnds == nullptr) break;
          split.push_back(lineEnds);
        }
        for (const std::uint32_t* lineEnds : split) {
          ASSERT_EQ(lineEnds[-1] + 1u, at);
          ASSERT_EQ(FieldsAt(text.data(), lineEnds, fieldCount),
                    ScannedFields(lines[r], fieldCount))
              << ::testing::PrintToString(lines[r]);
          at += lines[r++].size();
        }
        if (split.size() < group && r < lines.size()) {
          // The line that is not plain, split the other way or skipped, as inside quotes.
          if (random() % 5 == 0) {
            scanner.SkipLine();
          } else {
            scanner.SplitLine(fieldCount, [](std::size_t, std::string_view) {});
          }
          ASSERT_EQ(scanner.lineBegin(), text.data() + at);
          at += lines[r++].size();
          ASSERT_EQ(scanner.lineEnd(), text.data() + at);
        }
      }
    }
  }
  UseStopSearch(StopSearchesHere().back());
}

}  // namespace
}  // namespace velk
