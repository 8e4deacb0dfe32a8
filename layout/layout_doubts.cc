#include "layout/layout_doubts.h"

#include <map>
#include <string_view>

#include "layout/layout_compiler.h"

namespace velk {
namespace {

constexpr std::string_view TYPE_WORDS[] = {"CHAR", "INT"};

// A type word that a writer most likely meant as CHAR or INT: one of them in any letter case,
// or followed by anything but a letter ("INT8", "CHAR16", "int[3]"), but not a longer word
// ("INTERVAL").
bool LooksLikeTypeWord(std::string_view cell) {
  std::string upper(cell);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  for (std::string_view word : TYPE_WORDS) {
    if (upper.compare(0, word.size(), word) != 0) continue;
    if (upper.size() == word.size()) return true;
    char next = upper[word.size()];
    if (next < 'A' || next > 'Z') return true;
  }
  return false;
}

// True when cell is a sign (or none) and digits, all of it.
bool IsPlainNumber(std::string_view cell) {
  if (!cell.empty() && (cell[0] == '-' || cell[0] == '+')) cell.remove_prefix(1);
  return !cell.empty() && cell.find_first_not_of("0123456789") == std::string_view::npos;
}

}  // namespace

std::vector<LayoutDoubt> FindLayoutDoubts(const SectionIndex& index) {
  std::vector<LayoutDoubt> doubts;
  std::map<std::string, int> headerLines;
  for (int s = 0; s < index.sectionCount(); ++s) {
    int headerLine = index.LineNumber(s, -1);
    std::string name = index.SectionName(s);
    auto earlier = headerLines.emplace(name, headerLine);
    if (!earlier.second) {
      doubts.push_back({headerLine, LayoutDoubtKind::SECTION_AGAIN, name, earlier.first->second});
    }
    for (int row = 0; row < index.RowCount(s); ++row) {
      FieldRow field = ReadFieldRow(index, s, row);
      int line = index.LineNumber(s, row);
      std::string_view type = field.typeCell;
      if (field.kind == RowKind::OTHER) {
        if (LooksLikeTypeWord(type)) {
          doubts.push_back({line, LayoutDoubtKind::ROW_IGNORED, std::string(type), 0});
        }
        continue;
      }
      if (field.kind == RowKind::INT_GROUP) {
        std::string_view digits = IntGroupDigits(type);
        bool closed = type == "INT[" + std::string(digits) + "]";
        if (field.count == 0 || !closed) {
          doubts.push_back({line, LayoutDoubtKind::GROUP_COUNT, std::string(type), field.count});
        }
        if (field.count == 0) continue;  // adds no field, so its width does not matter
      }
      if (field.widthCell != nullptr && !IsPlainNumber(field.widthCell)) {
        doubts.push_back({line, LayoutDoubtKind::WIDTH_TRAILING, field.widthCell, field.width});
      }
    }
  }
  return doubts;
}

}  // namespace velk
