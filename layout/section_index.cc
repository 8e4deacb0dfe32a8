#include "layout/section_index.h"

#include <cstring>
#include <limits>
#include <string_view>

#include "layout/section_name.h"
#include "messages/messages.h"
#include "record/decimal.h"

namespace velk {
namespace {

constexpr char COMMENT_CHAR = '#';
constexpr char CHAR_WORD[] = "CHAR";
constexpr char INT_WORD[] = "INT";
constexpr char INT_GROUP_PREFIX[] = "INT[";
constexpr std::size_t INT_GROUP_PREFIX_LENGTH = sizeof INT_GROUP_PREFIX - 1;

bool IsHeader(const CellTable::Row& row) { return row[0][0] == '['; }

enum class RowKind { OTHER, CHAR_FIELD, INT_FIELD, INT_GROUP };

RowKind KindOf(std::string_view typeWord) {
  if (typeWord == CHAR_WORD) return RowKind::CHAR_FIELD;
  if (typeWord == INT_WORD) return RowKind::INT_FIELD;
  if (typeWord.compare(0, INT_GROUP_PREFIX_LENGTH, INT_GROUP_PREFIX) == 0) {
    return RowKind::INT_GROUP;
  }
  return RowKind::OTHER;
}

// The width cell of a field row, as the shared decimal rule reads it: a missing cell or one
// without digits is 0.
std::int32_t WidthOf(const char* cell) { return cell == nullptr ? 0 : ParseDecimal32(cell); }

}  // namespace

std::uint32_t IntGroupCount(std::string_view cell) {
  constexpr std::uint64_t LIMIT = std::numeric_limits<std::uint32_t>::max();
  std::uint64_t count = 0;
  for (std::size_t i = INT_GROUP_PREFIX_LENGTH; i < cell.size(); ++i) {
    unsigned digit = static_cast<unsigned char>(cell[i]) - static_cast<unsigned>('0');
    if (digit > 9) break;
    count = count * 10 + digit;
    if (count > LIMIT) count = LIMIT;
  }
  return static_cast<std::uint32_t>(count);
}

SectionIndex::SectionIndex(const char* layoutPath) {
  try {
    table.Load(layoutPath, COMMENT_CHAR);
  } catch (int) {
    throw LAYOUT_UNREADABLE;
  }
  if (table.rowCount() == 0 || !IsHeader(table.row(0))) throw LAYOUT_NO_SECTION;
  for (int i = 0; i < table.rowCount(); ++i) {
    if (IsHeader(table.row(i))) {
      sections.push_back({i, 0});
    } else {
      ++sections.back().rowCount;
    }
  }
}

std::string SectionIndex::SectionName(int section) const {
  const std::string& header = Header(section);
  if (header.size() < 2) return std::string();
  return header.substr(1, header.size() - 2);
}

const std::string& SectionIndex::Header(int section) const {
  return table.row(sections[static_cast<std::size_t>(section)].headerRow)[0];
}

int SectionIndex::RowCount(int section) const {
  return sections[static_cast<std::size_t>(section)].rowCount;
}

const char* SectionIndex::Cell(int section, int row, int column) const {
  const CellTable::Row& cells =
      table.row(sections[static_cast<std::size_t>(section)].headerRow + 1 + row);
  if (column < 0 || static_cast<std::size_t>(column) >= cells.size()) return nullptr;
  return cells[static_cast<std::size_t>(column)].c_str();
}

const char* SectionIndex::CurrentCell(int column, int row) const {
  return Cell(current, row, column);
}

int SectionIndex::LineNumber(int section, int row) const {
  return table.lineNumber(sections[static_cast<std::size_t>(section)].headerRow + 1 + row);
}

int SectionIndex::BuildDescriptor(RecordDescriptor& descriptor) const {
  constexpr std::size_t FIRST_CODE = 2;
  constexpr std::size_t LAST_CODE = DESCRIPTOR_BYTES - 2;  // the terminator needs the last byte
  std::size_t pos = FIRST_CODE;
  std::int64_t bits = 0;
  // Codes and widths in 64 bits: an unchecked width may be any 32-bit value.
  auto add = [&](std::int64_t code, std::int64_t width) {
    if (pos > LAST_CODE) return;
    descriptor[pos++] = static_cast<std::uint8_t>(code);
    bits += width;
  };
  for (int row = 0; row < RowCount(current); ++row) {
    std::int32_t width = WidthOf(CurrentCell(1, row));
    std::int64_t magnitude = width < 0 ? -std::int64_t{width} : width;
    switch (KindOf(CurrentCell(0, row))) {
      case RowKind::CHAR_FIELD:
        add(std::int64_t{width} + CHAR_CODE_BASE, 8 * std::int64_t{width});
        break;
      case RowKind::INT_FIELD:
        add(width, magnitude);
        break;
      case RowKind::INT_GROUP:
        for (std::uint32_t k = IntGroupCount(CurrentCell(0, row)); k > 0 && pos <= LAST_CODE; --k) {
          add(width, magnitude);
        }
        break;
      case RowKind::OTHER:
        break;
    }
  }
  descriptor[pos++] = 0;
  SetRecordBits(descriptor, static_cast<int>(static_cast<std::uint64_t>(bits) & 0xFFFF));
  return static_cast<int>(pos);
}

bool CheckLayout(const SectionIndex& index, const char* layoutPath) {
  bool sound = true;
  for (int s = 0; s < index.sectionCount(); ++s) {
    const std::string& header = index.Header(s);
    auto report = [&](const char* message, int row, std::string_view detail = {}) {
      std::string line = std::to_string(index.LineNumber(s, row));
      Report(message, {layoutPath, line, header, detail});
      sound = false;
    };
    if (index.SectionName(s).empty()) report(MSG_LAYOUT_EMPTY_NAME, -1);
    std::int64_t bits = 0;
    std::uint64_t codes = 0;
    for (int row = 0; row < index.RowCount(s); ++row) {
      const char* typeWord = index.Cell(s, row, 0);
      RowKind kind = KindOf(typeWord);
      if (kind == RowKind::OTHER) continue;
      std::uint64_t count = 1;
      if (kind == RowKind::INT_GROUP) {
        count = IntGroupCount(typeWord);
        if (count > MAX_FIELD_CODES) {
          std::string_view digits = std::string_view(typeWord).substr(INT_GROUP_PREFIX_LENGTH);
          report(MSG_LAYOUT_COUNT_RANGE, row,
                 digits.substr(0, digits.find_first_not_of("0123456789")));
          continue;
        }
        if (count == 0) continue;  // adds no field, so its width does not matter
      }
      const char* widthCell = index.Cell(s, row, 1);
      if (widthCell == nullptr) {
        report(MSG_LAYOUT_WIDTH_MISSING, row);
        continue;
      }
      std::int32_t width = WidthOf(widthCell);
      bool inRange = kind == RowKind::CHAR_FIELD
                         ? width >= 0 && width <= MAX_CHAR_BYTES
                         : width != 0 && width >= -MAX_INT_BITS && width <= MAX_INT_BITS;
      if (!inRange) {
        report(MSG_LAYOUT_WIDTH_RANGE, row, widthCell);
        continue;
      }
      std::int64_t rowBits =
          static_cast<std::int64_t>(count) *
          (kind == RowKind::CHAR_FIELD ? 8 * width : (width < 0 ? -width : width));
      // Each limit is reported once, at the row that goes over it.
      if (bits <= MAX_RECORD_BITS && bits + rowBits > MAX_RECORD_BITS) {
        report(MSG_LAYOUT_RECORD_TOO_WIDE, row);
      }
      if (codes <= MAX_FIELD_CODES && codes + count > MAX_FIELD_CODES) {
        report(MSG_LAYOUT_TOO_MANY_FIELDS, row);
      }
      bits += rowBits;
      codes += count;
    }
  }
  return sound;
}

bool CheckSectionName(const SectionIndex& index, int section, const char* layoutPath) {
  if (IsSafeSectionName(index.SectionName(section))) return true;
  std::string line = std::to_string(index.LineNumber(section, -1));
  Report(MSG_SECTION_NAME_REFUSED, {layoutPath, line, index.Header(section)});
  return false;
}

std::unique_ptr<SectionIndex> LoadCheckedLayout(const char* layoutPath) {
  std::unique_ptr<SectionIndex> index;
  try {
    index = std::make_unique<SectionIndex>(layoutPath);
  } catch (int) {
    Report(MSG_LAYOUT_OPEN, {layoutPath});
    return nullptr;
  }
  if (!CheckLayout(*index, layoutPath)) return nullptr;
  return index;
}

}  // namespace velk
