// What is wrong with a layout file, found before anything is compiled from it, as data: the
// command that loads the layout prints it.

#ifndef VELK_LAYOUT_LAYOUT_CHECK_H_
#define VELK_LAYOUT_LAYOUT_CHECK_H_

#include <optional>
#include <string>
#include <vector>

#include "layout/section_index.h"

namespace velk {

enum class LayoutFault {
  WIDTH_MISSING,    // a CHAR, INT or INT[ row without a width
  WIDTH_RANGE,      // a width outside its range; detail is the width cell
  COUNT_RANGE,      // an INT[ count above MAX_FIELD_CODES; detail is its digits
  RECORD_TOO_WIDE,  // the row takes the section past MAX_RECORD_BITS bits
  TOO_MANY_FIELDS,  // the row takes the section past MAX_FIELD_CODES fields
  EMPTY_NAME,       // the section's header gives the empty name
  NAME_REFUSED,     // the section's name cannot stand as a file name
};

struct LayoutProblem {
  std::string file;     // the layout file's path, as the command was given it
  std::string section;  // the section's header cell, as written
  int line;             // the 1-based line of the row at fault, or of the header
  LayoutFault fault;
  std::string detail;  // the text at fault where the fault names one, else empty
};

// Every problem of every section of index, read from layoutPath, in file order: a CHAR, INT or
// INT[ row without a width, or with a width outside its range (CHAR 0..63; INT and INT[ -63..63
// but not 0, which would end the field list); an INT[ count above MAX_FIELD_CODES; a section of
// more than MAX_RECORD_BITS bits or more than MAX_FIELD_CODES fields, each once, at the row that
// goes over; a header that gives the empty name.  Empty when the layout compiles as written.
std::vector<LayoutProblem> CheckLayout(const SectionIndex& index, const char* layoutPath);

// The problem with the name of section as a file name (layout/section_name.h), if it has one.
std::optional<LayoutProblem> CheckSectionName(const SectionIndex& index, int section,
                                              const char* layoutPath);

}  // namespace velk

#endif  // VELK_LAYOUT_LAYOUT_CHECK_H_
