/*
 * Walks the sections of a layout and gathers faults as data instead of stopping at the first. Each
 * row is read through ReadFieldRow, the reader BuildDescriptor also uses, then passes the count,
 * missing width and width range checks in that order. A row that fails one is left out of the
 * running bit and field totals, which start at zero in each section.
 */
#include "layout/layout_check.h"

#include <cstdint>
#include <string_view>

#include "layout/layout_compiler.h"
#include "layout/section_name.h"
#include "record/descriptor.h"

namespace velk {
namespace {

// Whether the width cell's number, as written, is at most limit in magnitude.  The compiler
// keeps the low 32 bits of the number only, so without this INT 4294967304 would pass as INT 8.
bool WrittenMagnitudeAtMost(std::string_view cell, int limit) {
  // A cell with no digits passes here with magnitude 0, so the callers judge zero themselves.
  std::size_t i = cell.find_first_not_of(" \t\n\v\f\r");
  if (i == std::string_view::npos) return true;
  if (cell[i] == '+' || cell[i] == '-') ++i;
  std::uint64_t magnitude = 0;
  for (; i < cell.size() && cell[i] >= '0' && cell[i] <= '9'; ++i) {
    magnitude = magnitude * 10 + static_cast<unsigned>(cell[i] - '0');
    // Leaving at the first excess keeps the product small however long the cell is: 4294967304
    // stops at 429 when the limit is 63.
    if (magnitude > static_cast<std::uint64_t>(limit)) return false;
  }
  return true;
}

bool WidthInRange(const FieldRow& field) {
  if (field.kind == RowKind::CHAR_FIELD) {
    // The magnitude test ignores the sign, so a negative width such as -5 has to be refused by the
    // parsed value.
    return field.width >= 0 && WrittenMagnitudeAtMost(field.widthCell, MAX_CHAR_BYTES);
  }
  return field.width != 0 && WrittenMagnitudeAtMost(field.widthCell, MAX_INT_BITS);
}

}  // namespace

std::vector<LayoutProblem> CheckLayout(const SectionIndex& index, const char* layoutPath) {
  std::vector<LayoutProblem> problems;
  for (int s = 0; s < index.sectionCount(); ++s) {
    // The fault stores its own copies of the texts, so the result does not depend on index staying
    // alive. Row -1 stands for the header line.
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
      // The totals keep growing past a limit, which is what stops later rows from reporting it
      // again.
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
