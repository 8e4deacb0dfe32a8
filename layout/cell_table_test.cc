/*
 * Pins how CellTable turns the text of a layout file into rows, through real files in a temporary
 * directory. LoadRows writes a text, loads it with '#' as the comment character and copies the
 * rows out for comparison. The other tests call Load themselves where they need line numbers or
 * the thrown code.
 */
#include "layout/cell_table.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "tests/test_support.h"

namespace velk {
namespace {

using testing::ScopedTempDir;
using testing::WriteBytes;
using Rows = std::vector<std::vector<std::string>>;

// Rewrites the same relative file on each call, so the calling test first makes its ScopedTempDir.
Rows LoadRows(const std::string& text) {
  WriteBytes("t.ini", text);
  CellTable table;
  table.Load("t.ini", '#');
  Rows rows;
  for (int i = 0; i < table.rowCount(); ++i) rows.push_back(table.row(i));
  return rows;
}

// Quotes do not protect commas or tabs: in "a,b" the comma ends the cell a, and the next cell
// starts unquoted, so its last quote stays as text and gives b". A quote left open keeps the line
// feed it ran over, hence abc plus LF at the end of the file. A CR is dropped before a separator
// or line feed but kept when the text simply ends.
TEST(CellTable, SplitsLinesIntoCells) {
  ScopedTempDir dir;
  struct {
    const char* name;
    // A std::string with an explicit length lets a case carry a 0 byte, which a plain literal
    // would be cut at.
    std::string text;
    Rows rows;
  } cases[] = {
      {"comment after cells", "INT, 8  # width\n", {{"INT", "8"}}},
      {"blank before comma", "INT ,8\n", {{"INT", "", "8"}}},
      {"double comma", "a,,b\n", {{"a", "", "b"}}},
      {"tab before comma", "a\t,b\n", {{"a", "", "b"}}},
      {"comma then blank", "a, b\n", {{"a", "b"}}},
      {"blank runs", "  a \t  b\t\n", {{"a", "b"}}},
      {"trailing comma", "a,\n", {{"a"}}},
      {"trailing tab", "a\t\n", {{"a"}}},
      {"lone comma", ",\n", {{""}}},
      {"empty quotes", "\"\"\n", {{""}}},
      {"quoted blank", "\"a b\" c\n", {{"a b", "c"}}},
      {"quoted comma splits", "\"a,b\"\n", {{"a", "b\""}}},
      {"quoted tab splits", "\"a\tb\"\n", {{"a", "b\""}}},
      {"text after closing quote", "\"ab\"cd\n", {{"abcd"}}},
      {"quote after closing quote", "\"ab\"\"c\" d\n", {{"ab\"c\"", "d"}}},
      {"quote inside a cell", "a\"b c\"\n", {{"a\"b", "c\""}}},
      {"quoted comment character", "\"#1\" 2\n", {{"#1", "2"}}},
      {"comment character inside", "a#b c\n", {{"a#b", "c"}}},
      {"comment and blank lines", "# x y\n   \n\n\t# z\n", {}},
      {"cr where a cell begins", "a \rb c\n", {{"a"}}},
      {"cr before separator", "a\r b\rc\n", {{"a", "b\rc"}}},
      {"crlf lines", "a b\r\nc\r\n", {{"a", "b"}, {"c"}}},
      {"last line without lf", "a\nb c", {{"a"}, {"b", "c"}}},
      {"last cell ends with cr", "a\r", {{"a\r"}}},
      {"quoted cell over lines", "x \"ab\ncd\" y\nz\n", {{"x", "ab\ncd", "y"}, {"z"}}},
      {"quote open at the end", "x \"abc\n", {{"x", "abc\n"}}},
      {"quote open over lines", "x \"abc\ny, z\n", {{"x", "abc\ny", "z"}}},
      {"end of file byte",
       "a\n\x1a"
       "b\n",
       {{"a"}}},
      {"zero byte ends the line", std::string("a\0b c\nd\n", 8), {{"a"}, {"d"}}},
      {"byte order mark before a header", "\xEF\xBB\xBF[A]\nINT 8\n", {{"[A]"}, {"INT", "8"}}},
      {"quoted cell of runs and stops", "\"ab cd,ef\"gh i\n", {{"ab cd", "ef\"gh", "i"}}},
      {"shift-jis passes through",
       "\x95\x5c\x8e\xa6 \x83\x7c\n",
       {{"\x95\x5c\x8e\xa6", "\x83\x7c"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(LoadRows(c.text), c.rows) << c.name;
}

TEST(CellTable, ReadsLongLinesAndWideRowsWhole) {
  ScopedTempDir dir;
  std::string longCell(5000, 'A');
  // The extra parentheses keep the macro from splitting its arguments at the comma inside the
  // braces.
  EXPECT_EQ(LoadRows(longCell + " B\n"), (Rows{{longCell, "B"}}));

  std::vector<std::string> wide;
  std::string line;
  for (int i = 0; i < 300; ++i) {
    wide.push_back(std::to_string(i));
    line += std::to_string(i) + ",";
  }
  // The line ends in a comma, which must not add a 301st cell.
  EXPECT_EQ(LoadRows(line + "\n"), Rows{wide});
}

TEST(CellTable, KeepsTheLineEachRowStartsOn) {
  ScopedTempDir dir;
  WriteBytes("t.ini", "# head\n[A]\n\nINT \"x\ny\" z\nCHAR 2\n");
  CellTable table;
  table.Load("t.ini", '#');
  // Stops the test here on a wrong count, since lineNumber and cellCount index without a range
  // check.
  ASSERT_EQ(table.rowCount(), 3);
  EXPECT_EQ(table.lineNumber(0), 2);
  EXPECT_EQ(table.lineNumber(1), 4);
  EXPECT_EQ(table.lineNumber(2), 6);
  EXPECT_EQ(table.cellCount(1), 3);
}

TEST(CellTable, ThrowsOneWhenTheFileCannotBeOpened) {
  ScopedTempDir dir;
  testing::MakeDirectory("sub");
  // A directory must fail with the same code as a missing file, whether opening or reading it is
  // what fails.
  for (const char* path : {"missing.ini", "sub"}) {
    CellTable table;
    try {
      table.Load(path, '#');
      ADD_FAILURE() << path << " loaded";
    } catch (int code) {
      EXPECT_EQ(code, 1) << path;
    }
  }
}

}  // namespace
}  // namespace velk
