/*
 * Loads the cell table once and records for each section only its header's row and the number of
 * rows after it. Field row r of a section is then table row headerRow + 1 + r, which Cell and
 * LineNumber rely on. The constructor throws before any section is recorded if the file is
 * unusable.
 */
#include "layout/section_index.h"

namespace velk {
namespace {

constexpr char COMMENT_CHAR = '#';

// An empty first cell is harmless here: index 0 of an empty string reads its terminator.
bool IsHeader(const CellTable::Row& row) { return row[0][0] == '['; }

}  // namespace

SectionIndex::SectionIndex(const char* layoutPath) {
  try {
    table.Load(layoutPath, COMMENT_CHAR);
  } catch (int) {
    throw LAYOUT_UNREADABLE;
  }
  // Having a header first also guarantees that sections.back() below exists when a field row is
  // counted.
  if (table.rowCount() == 0 || !IsHeader(table.row(0))) throw LAYOUT_NO_SECTION;
  for (int i = 0; i < table.rowCount(); ++i) {
    if (IsHeader(table.row(i))) {
      sections.push_back({i, 0});
    } else {
      ++sections.back().rowCount;
    }
  }
}

std::string SectionIndex::SectionName(int section) const {
  const std::string& header = Header(section);
  // Without this, size - 2 would wrap around for a header of just "[".
  if (header.size() < 2) return std::string();
  return header.substr(1, header.size() - 2);
}

const std::string& SectionIndex::Header(int section) const {
  return table.row(sections[static_cast<std::size_t>(section)].headerRow)[0];
}

int SectionIndex::RowCount(int section) const {
  return sections[static_cast<std::size_t>(section)].rowCount;
}

const char* SectionIndex::Cell(int section, int row, int column) const {
  const CellTable::Row& cells =
      table.row(sections[static_cast<std::size_t>(section)].headerRow + 1 + row);
  if (column < 0 || static_cast<std::size_t>(column) >= cells.size()) return nullptr;
  return cells[static_cast<std::size_t>(column)].c_str();
}

const char* SectionIndex::CurrentCell(int column, int row) const {
  return Cell(current, row, column);
}

int SectionIndex::LineNumber(int section, int row) const {
  // Row -1 cancels the + 1 and lands on the header.
  return table.lineNumber(sections[static_cast<std::size_t>(section)].headerRow + 1 + row);
}

}  // namespace velk
