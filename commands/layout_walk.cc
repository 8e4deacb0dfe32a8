#include "commands/layout_walk.h"

#include <map>
#include <string>
#include <utility>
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

// Double-byte characters that Windows takes for another in file names: the small letters for
// the capitals, as with ASCII letters, and the second copies of the Roman numerals in code page
// 932's later rows for the first.  Each run maps the trail bytes first...last of lead onto those
// from toTrail on, under toLead.
struct DoubleByteFold {
  unsigned char lead;
  unsigned char first;
  unsigned char last;
  unsigned char toLead;
  unsigned char toTrail;
};

constexpr DoubleByteFold DOUBLE_BYTE_FOLDS[] = {
    {0x82, 0x81, 0x9A, 0x82, 0x60},  // full-width Latin letters
    {0x83, 0xBF, 0xD6, 0x83, 0x9F},  // Greek
    {0x84, 0x70, 0x7E, 0x84, 0x40},  // Cyrillic up to the gap at 84 7F
    {0x84, 0x80, 0x91, 0x84, 0x4F},  // and after it
    {0xEE, 0xEF, 0xF8, 0x87, 0x54},  // small Roman numerals
    {0xFA, 0x40, 0x49, 0x87, 0x54},  // their second copies
    {0xFA, 0x4A, 0x53, 0x87, 0x54},  // second copies of the capital ones
};

void FoldDoubleByte(char* character) {
  auto lead = static_cast<unsigned char>(character[0]);
  auto trail = static_cast<unsigned char>(character[1]);
  for (const DoubleByteFold& fold : DOUBLE_BYTE_FOLDS) {
    if (lead != fold.lead || trail < fold.first || trail > fold.last) continue;
    character[0] = static_cast<char>(fold.toLead);
    character[1] = static_cast<char>(fold.toTrail + (trail - fold.first));
    return;
  }
}

// Makes a section name the key Windows compares file names by: ITEM and item, or ＩＴＥＭ and
// ｉｔｅｍ, name one file there.  As with device names, a layout means the same files everywhere,
// so this holds on every system.  The second byte of a double-byte character is no letter,
// whatever its value.
void FoldToFileNameKey(std::string& name) {
  LeadByteTest isLead = LeadByteTestFor(name);
  for (std::size_t i = 0; i < name.size(); ++i) {
    char& byte = name[i];
    if (isLead(static_cast<unsigned char>(byte)) && i + 1 < name.size()) {
      FoldDoubleByte(&byte);
      ++i;
    } else if (byte >= 'a' && byte <= 'z') {
      byte = static_cast<char>(byte - 'a' + 'A');
    }
  }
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

bool AcceptDistinctSectionNames(const SectionIndex& index, const char* layoutPath,
                                const char* extension) {
  struct Sharing {
    int first;  // the section whose spelling the report shows
    int count;
  };
  std::map<std::string, Sharing> keys;
  std::vector<const Sharing*> shared;  // in the order their second sections come
  for (int s = 0; s < index.sectionCount(); ++s) {
    std::string key = index.SectionName(s);
    FoldToFileNameKey(key);
    // Windows drops the dots and blanks that end a file name; neither is ever a second byte.
    key += extension;
    key.erase(key.find_last_not_of(". ") + 1);
    Sharing& sharing = keys.try_emplace(std::move(key), Sharing{s, 0}).first->second;
    if (++sharing.count == 2) shared.push_back(&sharing);
  }
  for (const Sharing* sharing : shared) {
    Report(MSG_SECTION_TWICE, {PathAsOpened(layoutPath), index.SectionName(sharing->first),
                               std::to_string(sharing->count)});
  }
  return shared.empty();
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
