#include "commands/checks/check_support.h"

#include "commands/layout_walk.h"
#include "messages/messages.h"

namespace velk {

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
    Report(MSG_SECTION_MISSING, {layoutPath, name});
  } else {
    Report(MSG_SECTION_TWICE, {layoutPath, name, CountText(static_cast<std::uint64_t>(found))});
  }
  return nullptr;
}

std::string FieldTypeText(FieldCode code) {
  if (IsCharField(code)) return "CHAR " + std::to_string(code - CHAR_CODE_BASE);
  return "INT " + std::to_string(code);
}

}  // namespace velk
