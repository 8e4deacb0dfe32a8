#include "commands/checks/text_check_command.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "commands/checks/check_support.h"
#include "commands/field_scanner.h"
#include "commands/join_path.h"
#include "commands/layout_walk.h"
#include "commands/line_packing.h"
#include "layout/section_index.h"
#include "messages/check_messages.h"
#include "messages/messages.h"
#include "messages/reason.h"
#include "platform/files.h"
#include "platform/path_bytes.h"
#include "platform/text_fold.h"
#include "platform/text_reader.h"
#include "record/decimal.h"
#include "record/field_codec.h"

namespace velk {
namespace {

constexpr char UTF16_LE_BOM[] = "\xFF\xFE";
constexpr char UTF16_BE_BOM[] = "\xFE\xFF";

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// The white space the number parser skips before a number (record/decimal.h).
bool IsParserSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The number the text means, written as the dump writes numbers: sign and digits only, no
// leading zeros, no "-0".  Empty when the text is not a number: no digits, or anything but
// spaces after them.
std::string NumberMeant(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && IsParserSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::size_t digits = i;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
  if (i == digits) return std::string();
  for (std::size_t j = i; j < text.size(); ++j) {
    if (text[j] != ' ') return std::string();
  }
  while (digits + 1 < i && text[digits] == '0') ++digits;
  std::string number(text.substr(digits, i - digits));
  if (negative && number != "0") number.insert(0, 1, '-');
  return number;
}

bool IsSeparator(char c) { return c == '\t' || c == ',' || c == '\n'; }

// Whether the file at path holds a byte 0x1A followed by more bytes: text mode ends the text at
// that byte, so whatever follows it would never be packed.  A lone 0x1A at the very end, the old
// end-of-file mark, loses nothing.
bool BytesAfterEndOfTextByte(const std::string& path) {
  std::FILE* file = OpenForReading(path.c_str());
  if (file == nullptr) return false;
  std::vector<char> block(64 * 1024);
  bool seen = false;
  bool after = false;
  while (!after) {
    std::size_t got = std::fread(block.data(), 1, block.size(), file);
    if (got == 0) break;
    if (seen) {
      after = true;
      break;
    }
    const void* stop = std::memchr(block.data(), END_OF_TEXT_BYTE, got);
    if (stop == nullptr) continue;
    seen = true;
    after = static_cast<const char*>(stop) + 1 < block.data() + got;
  }
  std::fclose(file);
  return after;
}

}  // namespace

TextChecker::TextChecker(const RecordDescriptor& descriptor, Sink findingSink)
    : sink(std::move(findingSink)) {
  for (int i = 0; i < FieldCount(descriptor); ++i) codes.push_back(FieldCodeAt(descriptor, i));
}

void TextChecker::Add(std::size_t column, std::string reason) {
  sink({lineNumber, column, std::move(reason)});
}

void TextChecker::CheckLine(const std::string& line) {
  ++lineNumber;
  lastLineSize = line.size();
  lastLineEnded = !line.empty() && line.back() == '\n';
  // The readers skip a UTF-8 byte order mark, as the import does; one of UTF-16 stays, and the
  // text after it is no Shift-JIS.
  if (lineNumber == 1 && (StartsWith(line, UTF16_LE_BOM) || StartsWith(line, UTF16_BE_BOM))) {
    Add(1, ComposeMessage(FINDING_BYTE_ORDER_MARK, {"UTF-16"}));
  }
  int quoteAtStart = quote;
  CheckFields(line.c_str(), line.size());
  if (quoteAtStart == quote && quote == 0) return;
  // The scan toggles the quote state at every double quote it meets, so the quote left open at
  // the end of the line is the last one the scan met.
  bool toggled = quoteAtStart != quote;
  std::size_t lastQuote = 0;
  for (std::size_t i = 0; i < scanned; ++i) {
    if (line[i] == '"') {
      lastQuote = i + 1;
      toggled = true;
    }
  }
  if (quoteAtStart == 1 && toggled) {
    std::string lines = CountText(lineNumber - openLine);
    sink({openLine, openColumn, ComposeMessage(FINDING_QUOTE_UNCLOSED, {lines})});
  }
  if (quote == 1 && (quoteAtStart == 0 || toggled)) {
    openLine = lineNumber;
    openColumn = lastQuote;
  }
}

void TextChecker::Finish() {
  if (quote == 0) return;
  std::string lines = CountText(lineNumber - openLine);
  sink({openLine, openColumn, ComposeMessage(FINDING_QUOTE_UNCLOSED, {lines})});
}

void TextChecker::EndOfTextByteWithBytesAfter() {
  // After a line's LF the byte begins a line of its own, which is never read nor counted.
  if (lastLineEnded) {
    sink({lineNumber + 1, 1, FINDING_END_OF_TEXT_BYTE});
  } else {
    Add(lastLineSize + 1, FINDING_END_OF_TEXT_BYTE);
  }
}

// The import's own loop over the fields of a line (PackLine in line_packing.h), with each field
// looked at as it goes.  A line that begins inside an open quote is scanned the same way, for the
// quote state it leaves, but reported only through that quote.
void TextChecker::CheckFields(const char* base, std::size_t size) {
  bool report = quote == 0;
  const char* cursor = base;
  const char* lineEnd = base + size;
  auto column = [base](const char* at) { return static_cast<std::size_t>(at - base) + 1; };
  std::size_t given = 0;   // fields the line was seen to hold
  bool separated = false;  // the last field ended at a tab or a comma
  bool countable = true;   // nothing else already explains missing fields
  for (std::size_t i = 0; i < codes.size(); ++i) {
    std::size_t start;
    std::size_t length;
    int before = quote;
    std::size_t advance =
        ScanField(cursor, &start, &length, &quote, IMPORT_COMMENT_CHAR, IMPORT_SCAN_FLAGS);
    if (advance == 0) {
      char stop = cursor[start];
      std::string field = CountText(i + 1);
      if (stop == IMPORT_COMMENT_CHAR) {
        if (report) Add(column(cursor), ComposeMessage(FINDING_COMMENT_CUT, {field}));
        countable = false;
      } else if (stop == '\r') {
        if (report) Add(column(cursor), ComposeMessage(FINDING_CR_CUT, {field}));
        countable = false;
      } else if (stop == '\0' && cursor + start < lineEnd) {
        if (report) Add(column(cursor + start), FINDING_ZERO_BYTE);
        countable = false;
      } else {
        ++given;  // the empty field after the last separator, or the empty line's one field
      }
      separated = false;
      break;
    }
    ++given;
    std::string_view text(cursor + start, length);
    char last = cursor[advance - 1];
    separated = quote == 0 && IsSeparator(last);
    std::size_t rawLength = advance - (separated ? 1 : 0);
    const char* next = cursor + advance;
    if (report && before == 0 && !CheckField(codes[i], cursor, rawLength, text, column(cursor))) {
      countable = false;  // reported as the open quote
    }
    if (!separated || last == '\n') {
      // The line ended with this field: at its LF, at the end of the text, or at a 0 byte.
      if (!separated && *next == '\0' && next < lineEnd) {
        if (report) Add(column(next), FINDING_ZERO_BYTE);
        countable = false;
      }
      separated = false;
      cursor = next;
      break;
    }
    cursor = next;
  }
  scanned = static_cast<std::size_t>(cursor - base);
  if (report && countable) CheckFieldCount(base, size, cursor, given, separated);
}

void TextChecker::CheckFieldCount(const char* base, std::size_t size, const char* cursor,
                                  std::size_t given, bool separated) {
  auto column = [base](const char* at) { return static_cast<std::size_t>(at - base) + 1; };
  std::string wanted = CountText(codes.size());
  if (separated) {
    given += FieldsAfter(cursor);
    if (given > codes.size()) {
      Add(column(cursor), ComposeMessage(FINDING_TOO_MANY_FIELDS, {wanted, CountText(given)}));
    }
    return;
  }
  if (given >= codes.size()) return;
  if (given <= 1 && (size == 0 || base[0] == '\n')) {
    Add(1, FINDING_EMPTY_LINE);
    return;
  }
  const char* end = std::find(base, base + size, '\n');
  Add(column(end), ComposeMessage(FINDING_TOO_FEW_FIELDS, {wanted, CountText(given)}));
}

bool TextChecker::CheckField(FieldCode code, const char* raw, std::size_t rawLength,
                             std::string_view text, std::size_t column) {
  if (quote == 1) return false;
  std::string_view field(raw, rawLength);
  std::size_t quotes = static_cast<std::size_t>(std::count(field.begin(), field.end(), '"'));
  bool plainlyQuoted = quotes == 2 && field.front() == '"' && field.back() == '"';
  if (quotes > 0 && !plainlyQuoted) {
    Add(column + field.find('"'), ComposeMessage(FINDING_QUOTE_INSIDE, {VisibleBytes(text)}));
  } else if (IsCharField(code)) {
    CheckChar(code, text, column);
  } else {
    CheckInt(code, text, column);
  }
  return true;
}

// Counted with a copy of the quote state, as the import never scans these fields.
std::size_t TextChecker::FieldsAfter(const char* cursor) const {
  std::size_t fields = 0;
  int extraQuote = quote;
  for (;;) {
    std::size_t start;
    std::size_t length;
    std::size_t advance =
        ScanField(cursor, &start, &length, &extraQuote, IMPORT_COMMENT_CHAR, IMPORT_SCAN_FLAGS);
    if (advance == 0) {
      // A comment after the fields loses nothing; the end after a separator is one more (empty)
      // field.
      if (cursor[start] != IMPORT_COMMENT_CHAR) ++fields;
      return fields;
    }
    ++fields;
    char last = cursor[advance - 1];
    cursor += advance;
    if (extraQuote != 0 || !IsSeparator(last) || last == '\n') return fields;
  }
}

void TextChecker::CheckInt(FieldCode code, std::string_view text, std::size_t column) {
  if (text.empty()) return;  // an empty field is 0, and says no more
  std::uint64_t parsed = ParseDecimal(text);
  std::uint8_t scratch[8 + STREAM_PADDING_BYTES] = {};
  InsertBits(0, scratch, code, parsed);
  std::string packed = DecimalText(ExtractBits(0, scratch, code));
  std::string meant = NumberMeant(text);
  if (meant.empty()) {
    Add(column, ComposeMessage(FINDING_NOT_A_NUMBER, {VisibleBytes(text), packed}));
    return;
  }
  if (meant == packed) return;
  int bits = FieldBits(code);
  std::uint64_t mask = (std::uint64_t{1} << bits) - 1;
  std::string low;
  std::string high;
  if (code > 0) {
    // An unsigned field keeps its bits whichever way they are written: the dump shows an
    // unsigned 32-bit field as signed, and its unsigned reading packs back the same.
    if (meant == std::to_string(parsed & mask)) return;
    low = "0";
    high = std::to_string(mask);
  } else {
    low = DecimalText(-static_cast<std::int64_t>(mask >> 1) - 1);
    high = DecimalText(static_cast<std::int64_t>(mask >> 1));
  }
  Add(column, ComposeMessage(FINDING_OUT_OF_RANGE,
                             {VisibleBytes(text), FieldTypeText(code), low, high, packed}));
}

void TextChecker::CheckChar(FieldCode code, std::string_view text, std::size_t column) {
  auto room = static_cast<std::size_t>(code - CHAR_CODE_BASE);
  if (text.size() <= room) return;
  Add(column, ComposeMessage(FINDING_TEXT_TOO_LONG, {VisibleBytes(text), FieldTypeText(code),
                                                     VisibleBytes(text.substr(0, room))}));
}

int TextCheckCommand(int count, const char* const* args) {
  std::unique_ptr<SectionIndex> index = LoadLayoutArgument(count, args, 3, MSG_TEXT_CHECK_USAGE);
  if (index == nullptr) return CHECK_TROUBLE;
  std::uint64_t files = 0;
  std::uint64_t lines = 0;
  std::uint64_t findings = 0;
  SectionOutcome outcome = ForEachSection(*index, args[1], [&](SectionIndex& layout, int s) {
    RecordDescriptor descriptor;
    layout.BuildDescriptor(descriptor);
    std::string path = JoinPath(args[2], layout.SectionName(s), args[3]);
    TextReader reader;
    if (!reader.Open(path.c_str())) {
      Report(MSG_TEXT_OPEN, {PathAsOpened(path), ReasonText(WhyNotReadable(path.c_str()))});
      return SectionOutcome::FAILED;
    }
    TextChecker checker(descriptor, [&](const TextFinding& finding) {
      Report(MSG_FINDING_AT_COLUMN, {PathAsOpened(path), CountText(finding.line),
                                     CountText(finding.column), finding.reason});
      ++findings;
    });
    std::string line;
    while (reader.ReadLine(&line)) checker.CheckLine(line);
    // Of the read that ended the loop.
    SystemError why = reader.cut() ? CutWhileReadError() : LastRuntimeError();
    checker.Finish();
    if (!reader.failed() && BytesAfterEndOfTextByte(path)) checker.EndOfTextByteWithBytesAfter();
    ++files;
    lines += checker.lines();
    if (reader.failed()) {
      Report(MSG_TEXT_READ, {PathAsOpened(path), ReasonText(why)});
      return SectionOutcome::FAILED;
    }
    return SectionOutcome::DONE;
  });
  Report(MSG_TEXT_CHECK_SUMMARY, {CountText(files), CountText(lines), CountText(findings)});
  if (outcome != SectionOutcome::DONE) return CHECK_TROUBLE;
  return StatusOfReport(findings > 0 ? CHECK_FINDINGS : CHECK_CLEAN);
}

}  // namespace velk
