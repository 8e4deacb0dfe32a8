// The sections of a layout file.  The compiler that turns one into a record descriptor is in
// layout_compiler.h, the check of what the rows ask for in layout_check.h.
//
// A layout file is a cell table (cell_table.h, comment character '#').  A row whose first cell
// begins with '[' starts a section, normally written [name]; the rows after it, up to the next
// such row, are its field rows, in record order:
//
//   CHAR    n   a byte string of n bytes, 0 <= n <= 63
//   INT     n   an integer of |n| bits, 1 <= |n| <= 63, signed when n is negative
//   INT[k]  n   k such integers; only the digits right after "INT[" are read
//
// Rows with any other first cell are ignored, and so are the cells after the second.

#ifndef VELK_LAYOUT_SECTION_INDEX_H_
#define VELK_LAYOUT_SECTION_INDEX_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "layout/cell_table.h"
#include "record/descriptor.h"

namespace velk {

// Thrown by the SectionIndex constructor.
constexpr int LAYOUT_NO_SECTION = 1;  // the first row does not start a section, or no rows
constexpr int LAYOUT_UNREADABLE = 2;  // the file cannot be opened or read

class SectionIndex {
 public:
  // Loads the layout file at layoutPath.  Throws LAYOUT_UNREADABLE when it cannot be read and
  // LAYOUT_NO_SECTION when its first row is not a section header (also when it has no rows).
  explicit SectionIndex(const char* layoutPath);

  int sectionCount() const { return static_cast<int>(sections.size()); }

  // The section that CurrentCell and BuildDescriptor work on.
  int current = 0;

  // The header cell of section without its first and last byte: [name] gives name.  A header
  // of fewer than two bytes gives the empty name.  Requires: 0 <= section < sectionCount().
  std::string SectionName(int section) const;

  // The whole header cell of section, as written in the file.
  const std::string& Header(int section) const;

  // The number of field rows of section.
  int RowCount(int section) const;

  // The cell at column of field row row of section (both 0-based), or nullptr when that row has
  // no such column.  Requires: 0 <= row < RowCount(section).
  const char* Cell(int section, int row, int column) const;

  // Cell(current, row, column).
  const char* CurrentCell(int column, int row) const;

  // The 1-based line of the layout file on which field row row of section begins; row -1 gives
  // the line of the section's header.
  int LineNumber(int section, int row) const;

  // Writes the descriptor of the current section: the sum of its field widths (low 16 bits) and
  // its codes followed by 0.  Returns its length in bytes, the number of codes + 3.  A section
  // that CheckLayout accepts compiles completely; for any other, codes that would not fit the
  // buffer are left out.  The compiler, in layout_compiler.cc.
  int BuildDescriptor(RecordDescriptor& descriptor) const;

 private:
  struct Section {
    int headerRow;
    int rowCount;
  };

  CellTable table;
  std::vector<Section> sections;
};

}  // namespace velk

#endif  // VELK_LAYOUT_SECTION_INDEX_H_
