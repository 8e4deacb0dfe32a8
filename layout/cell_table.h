// A text file split into rows of cells, as layout files are written.
//
// Cells are separated by blanks (spaces and tabs) and commas.  A run of blanks is one separator;
// a comma after a separator ends an empty cell, so "a,,b" and "a ,b" give a, an empty cell and b,
// while "a, b" gives a and b.  A separator at the end of a line adds no cell.  Double quotes
// around a cell protect its spaces and line feeds (a quoted cell may run over several lines),
// never its commas or tabs; a closing quote may be followed by more of the same cell ("ab"cd is
// abcd).  A cell that begins with the comment character ends the row.  A carriage return where a
// cell would begin ends the row; one right before a separator is dropped.  Lines that give no
// cell give no row.  Cells are bytes: Shift-JIS text passes through unchanged.

#ifndef VELK_LAYOUT_CELL_TABLE_H_
#define VELK_LAYOUT_CELL_TABLE_H_

#include <cstddef>
#include <string>
#include <vector>

namespace velk {

class TextReader;

// Thrown by CellTable::Load when the file cannot be opened or read.
constexpr int CELL_TABLE_UNREADABLE = 1;

class CellTable {
 public:
  using Row = std::vector<std::string>;

  // Reads the file at path (text mode, lines of any length) into rows, replacing what the table
  // held.  Throws CELL_TABLE_UNREADABLE when the file cannot be opened or reading it fails.
  // Returns the table.
  CellTable& Load(const char* path, char commentChar);

  int rowCount() const { return static_cast<int>(rows.size()); }

  // Requires: 0 <= row < rowCount().
  const Row& row(int row) const { return rows[static_cast<std::size_t>(row)]; }
  int cellCount(int row) const { return static_cast<int>(this->row(row).size()); }

  // The 1-based number of the physical line on which row begins, for messages.
  // Requires: 0 <= row < rowCount().
  int lineNumber(int row) const { return rowLines[static_cast<std::size_t>(row)]; }

  // Scans the next cell of the current line from *cursor into *out and moves *cursor past it
  // and its separator.  Returns false, with *out empty, when the line holds no further cell.
  // A quoted cell that reaches the end of the line continues on the next line of the file being
  // loaded, which then becomes the current line.  Only meaningful during Load.
  bool NextCell(std::string* out, std::size_t* cursor);

 private:
  // Replaces the current line with the next line of the file; false at the end of the file.
  bool ReadPhysicalLine();

  char commentChar = '#';
  std::vector<Row> rows;
  std::vector<int> rowLines;
  TextReader* source = nullptr;  // the file being loaded, only during Load
  std::string line;
  int linesRead = 0;
};

}  // namespace velk

#endif  // VELK_LAYOUT_CELL_TABLE_H_
