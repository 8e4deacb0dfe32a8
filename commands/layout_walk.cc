#include "commands/layout_walk.h"

#include <map>
#include <string>
#include <vector>

#include "messages/messages.h"
#include "platform/path_bytes.h"

namespace velk {
namespace {

const char* MessageOf(LayoutFault fault) {
  switch (fault) {
    case LayoutFault::WIDTH_MISSING:
      return MSG_LAYOUT_WIDTH_MISSING;
    case LayoutFault::WIDTH_RANGE:
      return MSG_LAYOUT_WIDTH_RANGE;
    case LayoutFault::COUNT_RANGE:
      return MSG_LAYOUT_COUNT_RANGE;
    case LayoutFault::RECORD_TOO_WIDE:
      return MSG_LAYOUT_RECORD_TOO_WIDE;
    case LayoutFault::TOO_MANY_FIELDS:
      return MSG_LAYOUT_TOO_MANY_FIELDS;
    case LayoutFault::EMPTY_NAME:
      return MSG_LAYOUT_EMPTY_NAME;
    case LayoutFault::NAME_REFUSED:
      break;
  }
  return MSG_SECTION_NAME_REFUSED;
}

}  // namespace

void ReportLayoutProblem(const LayoutProblem& problem) {
  std::string line = std::to_string(problem.line);
  Report(MessageOf(problem.fault),
         {PathAsOpened(problem.file), line, problem.section, problem.detail});
}

std::unique_ptr<SectionIndex> LoadCheckedLayout(const char* layoutPath) {
  std::unique_ptr<SectionIndex> index;
  try {
    index = std::make_unique<SectionIndex>(layoutPath);
  } catch (int) {
    Report(MSG_LAYOUT_OPEN, {PathAsOpened(layoutPath)});
    return nullptr;
  }
  std::vector<LayoutProblem> problems = CheckLayout(*index, layoutPath);
  for (const LayoutProblem& problem : problems) ReportLayoutProblem(problem);
  if (!problems.empty()) return nullptr;
  return index;
}

std::unique_ptr<SectionIndex> LoadLayoutArgument(int count, const char* const* args, int needed,
                                                 const char* usage) {
  if (count <= needed) {
    Report(usage);
    return nullptr;
  }
  return LoadCheckedLayout(args[1]);
}

bool AcceptSectionName(const SectionIndex& index, int section, const char* layoutPath) {
  std::optional<LayoutProblem> problem = CheckSectionName(index, section, layoutPath);
  if (problem) ReportLayoutProblem(*problem);
  return !problem;
}

bool AcceptDistinctSectionNames(const SectionIndex& index, const char* layoutPath) {
  std::map<std::string, int> counts;
  std::vector<std::string> names;  // in the order of their first sections
  for (int s = 0; s < index.sectionCount(); ++s) {
    std::string name = index.SectionName(s);
    if (++counts[name] == 2) names.push_back(name);
  }
  for (const std::string& name : names) {
    Report(MSG_SECTION_TWICE, {PathAsOpened(layoutPath), name, std::to_string(counts[name])});
  }
  return names.empty();
}

SectionOutcome ForEachSection(SectionIndex& index, const char* layoutPath,
                              const SectionVisit& visit) {
  SectionOutcome outcome = SectionOutcome::DONE;
  for (int s = 0; s < index.sectionCount(); ++s) {
    index.current = s;
    SectionOutcome visited =
        AcceptSectionName(index, s, layoutPath) ? visit(index, s) : SectionOutcome::FAILED;
    if (visited == SectionOutcome::STOP) return visited;
    if (visited == SectionOutcome::FAILED) outcome = visited;
  }
  return outcome;
}

std::unique_ptr<SectionIndex> LoadNamedSection(const char* layoutPath, const char* name,
                                               int* section) {
  std::unique_ptr<SectionIndex> index = LoadCheckedLayout(layoutPath);
  if (index == nullptr) return nullptr;
  int found = 0;
  for (int s = 0; s < index->sectionCount(); ++s) {
    if (index->SectionName(s) != name) continue;
    if (found++ == 0) *section = s;
  }
  if (found == 1) return index;
  if (found == 0) {
    Report(MSG_SECTION_MISSING, {PathAsOpened(layoutPath), name});
  } else {
    Report(MSG_SECTION_TWICE, {PathAsOpened(layoutPath), name, std::to_string(found)});
  }
  return nullptr;
}

}  // namespace velk
