#include "commands/layout_walk.h"

#include <string>

#include "messages/messages.h"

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
  Report(MessageOf(problem.fault), {problem.file, line, problem.section, problem.detail});
}

std::unique_ptr<SectionIndex> LoadCheckedLayout(const char* layoutPath) {
  std::unique_ptr<SectionIndex> index;
  try {
    index = std::make_unique<SectionIndex>(layoutPath);
  } catch (int) {
    Report(MSG_LAYOUT_OPEN, {layoutPath});
    return nullptr;
  }
  std::vector<LayoutProblem> problems = CheckLayout(*index, layoutPath);
  for (const LayoutProblem& problem : problems) ReportLayoutProblem(problem);
  if (!problems.empty()) return nullptr;
  return index;
}

bool AcceptSectionName(const SectionIndex& index, int section, const char* layoutPath) {
  std::optional<LayoutProblem> problem = CheckSectionName(index, section, layoutPath);
  if (problem) ReportLayoutProblem(*problem);
  return !problem;
}

}  // namespace velk
