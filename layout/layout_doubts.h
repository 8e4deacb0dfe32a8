// Rows of a layout file that compile, but most likely not as their writer meant, as data: the
// command that checks a data set prints them.  The compiler passes them silently, so a field
// dropped by a misspelt type word shifts every field after it without a word.

#ifndef VELK_LAYOUT_LAYOUT_DOUBTS_H_
#define VELK_LAYOUT_LAYOUT_DOUBTS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "layout/section_index.h"

namespace velk {

enum class LayoutDoubtKind {
  ROW_IGNORED,     // a row the compiler ignores whose type word looks like a field's: "INT8",
                   // "Int", "CHAR16"; detail is the type word
  GROUP_COUNT,     // an "INT[" cell that is not "INT[" digits "]": "INT[0]", "INT[x]", "INT[3x]";
                   // detail is the cell, value the fields it adds
  WIDTH_TRAILING,  // a width cell with more than a sign and digits: "8.5", "8bits"; detail is the
                   // cell, value the width it is read as
  SECTION_AGAIN,   // a section whose name an earlier section has; detail is the name, value the
                   // line of the earlier header
};

struct LayoutDoubt {
  int line;  // 1-based, of the row or the header
  LayoutDoubtKind kind;
  std::string detail;
  std::int64_t value;
};

// Every doubt about index's rows, in file order.
std::vector<LayoutDoubt> FindLayoutDoubts(const SectionIndex& index);

}  // namespace velk

#endif  // VELK_LAYOUT_LAYOUT_DOUBTS_H_
