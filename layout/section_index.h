// The sections of a layout file and the compiler that turns one section into a record
// descriptor.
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
#include <memory>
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
  // buffer are left out.
  int BuildDescriptor(RecordDescriptor& descriptor) const;

 private:
  struct Section {
    int headerRow;
    int rowCount;
  };

  CellTable table;
  std::vector<Section> sections;
};

// The number of fields an "INT[" cell asks for: the value of the digits right after "INT[" (0
// when there are none), saturated at UINT32_MAX so that no count wraps around to a small one.
std::uint32_t IntGroupCount(std::string_view cell);

// Checks every section of index and Reports each problem with the layout file, its section and
// line: a CHAR, INT or INT[ row without a width, or with a width outside its range (CHAR 0..63;
// INT and INT[ -63..63 but not 0, which would end the field list); an INT[ count above
// MAX_FIELD_CODES; a section of more than MAX_RECORD_BITS bits or more than MAX_FIELD_CODES
// fields; a header that gives the empty name.  Returns true when there was none.
bool CheckLayout(const SectionIndex& index, const char* layoutPath);

// The layout file at layoutPath loaded and checked, as a command starts with it.  Returns null
// after Reporting why not: the INI message when it cannot be loaded (any failure code), or every
// problem CheckLayout finds.
std::unique_ptr<SectionIndex> LoadCheckedLayout(const char* layoutPath);

// True when the name of section is safe as a file name (layout/section_name.h); otherwise
// Reports that it is refused, with the layout file and the line, and returns false.
bool CheckSectionName(const SectionIndex& index, int section, const char* layoutPath);

}  // namespace velk

#endif  // VELK_LAYOUT_SECTION_INDEX_H_
