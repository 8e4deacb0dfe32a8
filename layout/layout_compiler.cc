/*
 * Turns the text cells of a field row into a FieldRow and compiles the current section's rows into
 * descriptor bytes. ReadFieldRow classifies the type word, takes the count from it and parses the
 * width; BuildDescriptor then repeats each row's code count times and adds up the bits. Nothing
 * here refuses a row: out-of-range values are cut to the bytes that hold them.
 */
#include "layout/layout_compiler.h"

#include <algorithm>
#include <limits>

#include "record/decimal.h"

namespace velk {
namespace {

constexpr char CHAR_WORD[] = "CHAR";
constexpr char INT_WORD[] = "INT";
constexpr char INT_GROUP_PREFIX[] = "INT[";
constexpr std::size_t INT_GROUP_PREFIX_LENGTH = sizeof INT_GROUP_PREFIX - 1;

RowKind KindOf(std::string_view typeWord) {
  if (typeWord == CHAR_WORD) return RowKind::CHAR_FIELD;
  if (typeWord == INT_WORD) return RowKind::INT_FIELD;
  // A cell shorter than the prefix compares unequal. The closing bracket is not looked for, so
  // "INT[12" is a group of 12.
  if (typeWord.compare(0, INT_GROUP_PREFIX_LENGTH, INT_GROUP_PREFIX) == 0) {
    return RowKind::INT_GROUP;
  }
  return RowKind::OTHER;
}

}  // namespace

std::uint32_t IntGroupCount(std::string_view cell) {
  constexpr std::uint64_t LIMIT = std::numeric_limits<std::uint32_t>::max();
  std::uint64_t count = 0;
  for (char c : IntGroupDigits(cell)) {
    count = count * 10 + static_cast<unsigned>(c - '0');
    // Clamping after each digit keeps the next product within 64 bits: 4294967296 becomes
    // 4294967295 and stays there whatever digits follow.
    if (count > LIMIT) count = LIMIT;
  }
  return static_cast<std::uint32_t>(count);
}

std::string_view IntGroupDigits(std::string_view cell) {
  // The min keeps substr from throwing on a cell shorter than the prefix.
  std::string_view digits = cell.substr(std::min(cell.size(), INT_GROUP_PREFIX_LENGTH));
  return digits.substr(0, digits.find_first_not_of("0123456789"));
}

FieldRow ReadFieldRow(const SectionIndex& index, int section, int row) {
  FieldRow field;
  field.typeCell = index.Cell(section, row, 0);
  field.kind = KindOf(field.typeCell);
  field.count = field.kind == RowKind::OTHER       ? 0
                : field.kind == RowKind::INT_GROUP ? IntGroupCount(field.typeCell)
                                                   : 1;
  field.widthCell = index.Cell(section, row, 1);
  // A missing cell or one without digits is 0, as the shared decimal rule reads it.
  field.width = field.widthCell == nullptr ? 0 : ParseDecimal32(field.widthCell);
  return field;
}

int SectionIndex::BuildDescriptor(RecordDescriptor& descriptor) const {
  constexpr std::size_t FIRST_CODE = 2;
  constexpr std::size_t LAST_CODE = DESCRIPTOR_BYTES - 2;  // the terminator needs the last byte
  std::size_t pos = FIRST_CODE;
  // Widths in 64 bits: an unchecked width may be any 32-bit value.
  std::int64_t bits = 0;
  for (int row = 0; row < RowCount(current); ++row) {
    FieldRow field = ReadFieldRow(*this, current, row);
    // Stopping at LAST_CODE leaves a byte for the terminator and also bounds the loop for a
    // saturated count.
    for (std::uint32_t k = field.count; k > 0 && pos <= LAST_CODE; --k) {
      descriptor[pos++] = static_cast<std::uint8_t>(field.Code());
      bits += field.Bits();
    }
  }
  descriptor[pos++] = 0;
  SetRecordBits(descriptor, static_cast<int>(static_cast<std::uint64_t>(bits) & 0xFFFF));
  // Two size bytes, the codes and the terminator. Bytes of the buffer beyond this length are left
  // as they were.
  return static_cast<int>(pos);
}

}  // namespace velk
