// The start that every command taking a layout file shares: its arguments counted, the layout
// loaded and checked with its problems printed, then either each section in turn, under a name
// that is safe as a file name, or the one section the command names.

#ifndef VELK_COMMANDS_LAYOUT_WALK_H_
#define VELK_COMMANDS_LAYOUT_WALK_H_

#include <functional>
#include <memory>

#include "layout/layout_check.h"
#include "layout/section_index.h"

namespace velk {

// Prints problem as its message, naming the layout file, the line and the section.
void ReportLayoutProblem(const LayoutProblem& problem);

// The layout file at layoutPath loaded and checked.  Returns null after printing why not: the
// INI message when it cannot be loaded (any failure code), or every problem CheckLayout finds.
std::unique_ptr<SectionIndex> LoadCheckedLayout(const char* layoutPath);

// The layout file a command names first, args[1], as LoadCheckedLayout gives it.  Prints usage
// and returns null when fewer than needed arguments follow the command word args[0].
std::unique_ptr<SectionIndex> LoadLayoutArgument(int count, const char* const* args, int needed,
                                                 const char* usage);

// True when the name of section is safe as a file name; otherwise prints that it is refused,
// with the layout file and the line, and returns false.
bool AcceptSectionName(const SectionIndex& index, int section, const char* layoutPath);

// True when no two sections of index name one file, each name followed by extension (the one
// the command writes a file per section with), compared as Windows compares file names: letters
// in either case, the dots and blanks that end a name dropped.  Otherwise prints, for each name
// that more than one section has, how many have it, and returns false: a command that writes
// one file per section would write that name's files once for each, and keep only the last.
bool AcceptDistinctSectionNames(const SectionIndex& index, const char* layoutPath,
                                const char* extension);

// What a command made of one section.
enum class SectionOutcome {
  DONE,
  FAILED,  // the section failed; the others still go on
  STOP,    // the section failed so that the command goes no further
};

using SectionVisit = std::function<SectionOutcome(SectionIndex& index, int section)>;

// Visits each section of index in file order, with index.current set to it.  A section whose
// name is refused (AcceptSectionName prints why) fails without a visit, since its name never
// reaches a path.  Stops after a visit that returns STOP.  Returns STOP when stopped, FAILED
// when any section failed, DONE when every one was done.
SectionOutcome ForEachSection(SectionIndex& index, const char* layoutPath,
                              const SectionVisit& visit);

// The layout file at layoutPath, loaded and checked, with *section set to its one section named
// name.  Returns null after printing why not: the layout's own problems, no section of that
// name, or more than one (which of them was meant cannot be told).
std::unique_ptr<SectionIndex> LoadNamedSection(const char* layoutPath, const char* name,
                                               int* section);

}  // namespace velk

#endif  // VELK_COMMANDS_LAYOUT_WALK_H_
