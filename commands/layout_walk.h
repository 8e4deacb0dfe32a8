// The start that every command taking a layout file shares: the layout loaded and checked, its
// problems printed.

#ifndef VELK_COMMANDS_LAYOUT_WALK_H_
#define VELK_COMMANDS_LAYOUT_WALK_H_

#include <memory>

#include "layout/layout_check.h"
#include "layout/section_index.h"

namespace velk {

// Prints problem as its message, naming the layout file, the line and the section.
void ReportLayoutProblem(const LayoutProblem& problem);

// The layout file at layoutPath loaded and checked.  Returns null after printing why not: the
// INI message when it cannot be loaded (any failure code), or every problem CheckLayout finds.
std::unique_ptr<SectionIndex> LoadCheckedLayout(const char* layoutPath);

// True when the name of section is safe as a file name; otherwise prints that it is refused,
// with the layout file and the line, and returns false.
bool AcceptSectionName(const SectionIndex& index, int section, const char* layoutPath);

}  // namespace velk

#endif  // VELK_COMMANDS_LAYOUT_WALK_H_
