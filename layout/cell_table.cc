#include "layout/cell_table.h"

#include <cstring>
#include <utility>

#include "platform/text_reader.h"

namespace velk {

CellTable& CellTable::Load(const char* path, char comment) {
  TextReader reader;
  if (!reader.Open(path)) throw CELL_TABLE_UNREADABLE;
  commentChar = comment;
  rows.clear();
  rowLines.clear();
  source = &reader;
  linesRead = 0;
  std::string cell;
  while (ReadPhysicalLine()) {
    int firstLine = linesRead;
    Row cells;
    std::size_t cursor = 0;
    while (NextCell(&cell, &cursor)) cells.push_back(std::move(cell));
    if (!cells.empty()) {
      rows.push_back(std::move(cells));
      rowLines.push_back(firstLine);
    }
  }
  source = nullptr;
  std::string().swap(line);  // a long line's memory is not kept with the table
  if (reader.failed()) throw CELL_TABLE_UNREADABLE;
  return *this;
}

bool CellTable::ReadPhysicalLine() {
  if (source == nullptr || !source->ReadLine(&line)) {
    line.clear();
    return false;
  }
  ++linesRead;
  return true;
}

// The line's terminating 0 (line[line.size()]) stands for the end of the text, and so does a 0
// byte inside the line: nothing after it is read.
bool CellTable::NextCell(std::string* out, std::size_t* cursor) {
  out->clear();
  std::size_t at = *cursor;
  while (line[at] == ' ' || line[at] == '\t') ++at;
  char first = line[at];
  if (first == '\r') {
    *cursor = at + 1;
    return false;
  }
  if (first == '\0' || first == '\n' || first == commentChar) {
    *cursor = at;
    return false;
  }
  bool quoted = first == '"';
  if (quoted) ++at;
  for (;;) {
    // Bytes that end nothing are taken a run at a time, however long the cell.
    std::size_t run = std::strcspn(line.c_str() + at, "\"\t, \n");
    out->append(line, at, run);
    at += run;
    if (quoted && line[at] == '"') {
      quoted = false;
      ++at;
    }
    char ch = line[at];
    if (ch == '\t' || ch == ',' || (!quoted && (ch == ' ' || ch == '\n'))) {
      if (!out->empty() && out->back() == '\r') out->pop_back();
      *cursor = at + 1;
      return true;
    }
    if (ch == '\0') {
      *cursor = at;
      return true;
    }
    out->push_back(ch);
    if (ch == '\n') {
      // Only a quoted cell gets here: it goes on with the next line, which a file without one
      // leaves empty, so the cell ends and the next call finds no further cell.
      ReadPhysicalLine();
      at = 0;
    } else {
      ++at;
    }
  }
}

}  // namespace velk
