#include "layout/layout_check.h"

#include <cstdint>

#include "layout/layout_compiler.h"
#include "layout/section_name.h"
#include "record/descriptor.h"

namespace velk {
namespace {

bool WidthInRange(const FieldRow& field) {
  if (field.kind == RowKind::CHAR_FIELD) return field.width >= 0 && field.width <= MAX_CHAR_BYTES;
  return field.width != 0 && field.width >= -MAX_INT_BITS && field.width <= MAX_INT_BITS;
}

}  // namespace

std::vector<LayoutProblem> CheckLayout(const SectionIndex& index, const char* layoutPath) {
  std::vector<LayoutProblem> problems;
  for (int s = 0; s < index.sectionCount(); ++s) {
    auto problem = [&](LayoutFault fault, int row, std::string_view detail = {}) {
      problems.push_back(
          {layoutPath, index.Header(s), index.LineNumber(s, row), fault, std::string(detail)});
    };
    if (index.SectionName(s).empty()) problem(LayoutFault::EMPTY_NAME, -1);
    std::int64_t bits = 0;
    std::uint64_t codes = 0;
    for (int row = 0; row < index.RowCount(s); ++row) {
      FieldRow field = ReadFieldRow(index, s, row);
      if (field.kind == RowKind::OTHER) continue;
      if (field.kind == RowKind::INT_GROUP) {
        if (field.count > MAX_FIELD_CODES) {
          problem(LayoutFault::COUNT_RANGE, row, IntGroupDigits(field.typeCell));
          continue;
        }
        if (field.count == 0) continue;  // adds no field, so its width does not matter
      }
      if (field.widthCell == nullptr) {
        problem(LayoutFault::WIDTH_MISSING, row);
        continue;
      }
      if (!WidthInRange(field)) {
        problem(LayoutFault::WIDTH_RANGE, row, field.widthCell);
        continue;
      }
      std::int64_t rowBits = std::int64_t{field.count} * field.Bits();
      // Each limit is reported once, at the row that goes over it.
      if (bits <= MAX_RECORD_BITS && bits + rowBits > MAX_RECORD_BITS) {
        problem(LayoutFault::RECORD_TOO_WIDE, row);
      }
      if (codes <= MAX_FIELD_CODES && codes + field.count > MAX_FIELD_CODES) {
        problem(LayoutFault::TOO_MANY_FIELDS, row);
      }
      bits += rowBits;
      codes += field.count;
    }
  }
  return problems;
}

std::optional<LayoutProblem> CheckSectionName(const SectionIndex& index, int section,
                                              const char* layoutPath) {
  if (IsSafeSectionName(index.SectionName(section))) return std::nullopt;
  return LayoutProblem{layoutPath, index.Header(section), index.LineNumber(section, -1),
                       LayoutFault::NAME_REFUSED, std::string()};
}

}  // namespace velk
