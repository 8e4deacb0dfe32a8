#include "commands/checks/record_check_command.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <utility>

#include "commands/checks/check_support.h"
#include "commands/join_path.h"
#include "commands/layout_walk.h"
#include "commands/line_packing.h"
#include "layout/layout_doubts.h"
#include "messages/check_messages.h"
#include "messages/messages.h"
#include "messages/reason.h"
#include "platform/files.h"
#include "platform/path_bytes.h"
#include "platform/system_error.h"
#include "platform/text_fold.h"
#include "record/field_codec.h"
#include "record/little_words.h"

namespace velk {
namespace {

// Record files are read a batch of whole groups at a time, as the dump reads them.
constexpr std::size_t BATCH_TARGET_BYTES = 64 * 1024;
constexpr std::size_t CHAR_BUFFER_BYTES = 64 + 8;  // ReadCharBits's room, the terminator included
constexpr int COPY_BITS = 56;                      // a record is copied this many bits at a time

// What in a CHAR field's bytes keeps them from coming back through the text, the first that
// applies: the field's own text as the dump prints it, up to its first 0 byte, then the bytes
// after that 0, which the dump never prints.
enum class CharTrouble { NONE, END_OF_TEXT, LINE_FEED, TAB, COMMA, QUOTE, HASH, CR, AFTER_ZERO };

CharTrouble TroubleOf(std::string_view bytes) {
  std::string_view text = bytes.substr(0, bytes.find('\0'));
  auto holds = [text](char c) { return text.find(c) != std::string_view::npos; };
  if (holds(END_OF_TEXT_BYTE)) return CharTrouble::END_OF_TEXT;
  if (holds('\n')) return CharTrouble::LINE_FEED;
  if (holds('\t')) return CharTrouble::TAB;
  if (holds(',')) return CharTrouble::COMMA;
  if (holds('"')) return CharTrouble::QUOTE;
  if (!text.empty() && text[0] == IMPORT_COMMENT_CHAR) return CharTrouble::HASH;
  if (!text.empty() && text[0] == '\r') return CharTrouble::CR;
  std::string_view rest = bytes.substr(text.size());
  if (rest.find_first_not_of('\0') != std::string_view::npos) return CharTrouble::AFTER_ZERO;
  return CharTrouble::NONE;
}

// The first "\r\n" in [from, to), or null: every LF the dump writes follows a CR.
const char* FindCrLf(const char* from, const char* to) {
  for (const char* p = from; p + 1 < to; ++p) {
    p = static_cast<const char*>(std::memchr(p, '\r', static_cast<std::size_t>(to - p - 1)));
    if (p == nullptr) return nullptr;
    if (p[1] == '\n') return p;
  }
  return nullptr;
}

std::string_view CharBytes(const PlannedField& field, const std::uint8_t* stream, char* out) {
  ReadCharBits(field.bitOffset, stream, field.bytes, out);
  return std::string_view(out, static_cast<std::size_t>(field.bytes));
}

// The plain test takes a CHAR field's bytes seven at a time, as many as one 64-bit load holds
// at any bit offset, and looks at all seven at once.
constexpr int CHUNK_BYTES = 7;
constexpr std::uint64_t LOW_SEVEN_BITS = EachByte(0x7F);
constexpr std::uint64_t TOP_BYTE_FLAG = std::uint64_t{0x80} << 56;

// Whether word holds a byte that TroubleOf minds wherever it stands in a field's text, or a CR,
// which it minds only at the start: rare in data, a CR anywhere sends its record the careful way.
// None of them is 0, so the 0 bytes above a field's last byte never match.
constexpr bool HoldsTroubleByte(std::uint64_t word) {
  // All of them lie below 0x2D, the byte after ',', where most words hold no byte but 0: one
  // test of that clears them.
  std::uint64_t below = ~(((word & LOW_SEVEN_BITS) + EachByte(0x80 - ',' - 1)) | word);
  std::uint64_t zero = ~(((word & LOW_SEVEN_BITS) + LOW_SEVEN_BITS) | word);
  if ((below & ~zero & EachByte(0x80)) == 0) return false;
  return (ZeroBytes(word ^ EachByte(END_OF_TEXT_BYTE)) | ZeroBytes(word ^ EachByte('\n')) |
          ZeroBytes(word ^ EachByte('\t')) | ZeroBytes(word ^ EachByte(',')) |
          ZeroBytes(word ^ EachByte('"')) | ZeroBytes(word ^ EachByte('\r'))) != 0;
}

}  // namespace

RecordChecker::RecordChecker(const FieldPlan& fieldPlan, Sink findingSink, Loop loop)
    : plan(fieldPlan),
      printer(fieldPlan),
      sink(std::move(findingSink)),
      // The round trip takes a record alone, the bits past its width 0: fields that reach past
      // it would read the next record's bits where it reads 0, and are left to it.
      skipPlain(loop == Loop::PLAIN_SKIPPED && plan.fieldBits() <= plan.recordBits()) {
  std::size_t bits = std::max(plan.recordBits(), plan.fieldBits());
  std::size_t bytes = bits / 8 + 1 + STREAM_PADDING_BYTES;
  original.assign(bytes, 0);
  packed.assign(bytes, 0);
  spare.assign(bytes, 0);
  text.reset(new char[printer.TextRoom(1)]);
  for (const PlannedField& field : plan.fields()) {
    if (field.kind == FieldKind::CHAR && field.bytes > 0) {
      charFields.push_back({field.bitOffset, field.bytes});
    }
  }
}

void RecordChecker::Check(const std::uint8_t* stream, std::size_t bytes) {
  std::size_t recordBits = plan.recordBits();
  if (recordBits == 0) return;  // records of no width: the dump prints none
  std::size_t end = 8 * bytes;
  for (std::size_t start = 0; start < end && !textEnded; start += recordBits) {
    // A byte order mark is looked for in the first record, a quote left open shifts the next.
    if (skipPlain && checked > 0 && quote == 0) {
      start = SkipPlainRecords(stream, start, end);
      if (start >= end) break;
    }
    CheckRecord(stream, start, std::min(recordBits, end - start));
  }
}

std::size_t RecordChecker::SkipPlainRecords(const std::uint8_t* stream, std::size_t recordStart,
                                            std::size_t end) {
  std::size_t recordBits = plan.recordBits();
  std::size_t whole = (end - recordStart) / recordBits;
  std::size_t plain = 0;
  if (charFields.empty()) {
    plain = whole;  // integers alone are always plain
  } else {
    while (plain < whole && IsPlain(stream, recordStart + plain * recordBits)) ++plain;
  }
  checked += plain;
  return recordStart + plain * recordBits;
}

// Text lengths come in every order, so a branch on where a text ends would miss often: every
// field's bytes are looked at whole, and the record's verdict taken once.
bool RecordChecker::IsPlain(const std::uint8_t* stream, std::size_t recordStart) const {
  bool plain = true;
  for (const CharField& field : charFields) {
    std::size_t bit = recordStart + field.bitOffset;
    bool ended = false;  // in an earlier chunk
    for (int done = 0; done < field.bytes; done += CHUNK_BYTES, bit += 8 * CHUNK_BYTES) {
      int count = std::min(CHUNK_BYTES, field.bytes - done);
      std::uint64_t lanes = (std::uint64_t{1} << (8 * count)) - 1;
      std::uint64_t word = (LoadLittle64(stream + bit / 8) >> (bit % 8)) & lanes;
      if (done == 0) plain &= static_cast<char>(word) != IMPORT_COMMENT_CHAR;
      plain &= !HoldsTroubleByte(word);
      // From the text's end on, every byte must be 0: the dump prints none of them.  Only the
      // lowest 0 byte flagged is sure to be one, and it lies in lanes when any flag there does;
      // with none there, the top byte stands in, which is 0 as a chunk has at most seven.
      std::uint64_t zeros = ZeroBytes(word) & lanes;
      int textEnd = ended ? 0 : LowestSetBit(zeros | TOP_BYTE_FLAG) / 8;
      plain &= (word >> (8 * textEnd)) == 0;
      ended |= zeros != 0;
    }
  }
  return plain;
}

void RecordChecker::CheckRecord(const std::uint8_t* stream, std::size_t recordStart,
                                std::size_t bitsThere) {
  ++checked;
  // The record alone at bit 0, the start the printer prints from; the bits past the end of the
  // file stay 0, as the dump reads them.
  std::size_t recordBits = plan.recordBits();
  std::fill(original.begin(), original.end(), 0);
  for (std::size_t k = 0; k < bitsThere; k += COPY_BITS) {
    int width = static_cast<int>(std::min<std::size_t>(COPY_BITS, bitsThere - k));
    InsertBits(k, original.data(), width,
               static_cast<std::uint64_t>(ExtractBits(recordStart + k, stream, width)));
  }
  const char* begin = text.get();
  const char* end = printer.Print(original.data(), recordBits, text.get());
  // What the import reads of that text: up to a byte 1A, each CR LF a LF.
  const char* stop = static_cast<const char*>(
      std::memchr(begin, END_OF_TEXT_BYTE, static_cast<std::size_t>(end - begin)));
  bool endsText = stop != nullptr;
  if (!endsText) stop = end;
  const char* lineEnd = FindCrLf(begin, stop);
  // The file's first bytes as the readers take them: a byte order mark there is skipped.
  markSkipped = checked == 1 &&
                stop - begin >= static_cast<std::ptrdiff_t>(UTF8_BYTE_ORDER_MARK_BYTES) &&
                std::memcmp(begin, UTF8_BYTE_ORDER_MARK, UTF8_BYTE_ORDER_MARK_BYTES) == 0;
  line.assign(markSkipped ? begin + UTF8_BYTE_ORDER_MARK_BYTES : begin,
              lineEnd == nullptr ? stop : lineEnd);
  if (lineEnd != nullptr) line += '\n';
  int quoteBefore = quote;
  std::fill(packed.begin(), packed.end(), 0);
  PackLine(plan, line.c_str(), 0, packed.data(), &quote);
  // A LF inside a CHAR field makes more lines, each a record to the import; they carry the
  // quote state on.
  std::size_t lines = 1;
  for (const char* next = lineEnd == nullptr ? stop : lineEnd + 2; next < stop;) {
    const char* nextEnd = FindCrLf(next, stop);
    line.assign(next, nextEnd == nullptr ? stop : nextEnd);
    if (nextEnd != nullptr) line += '\n';
    PackLine(plan, line.c_str(), 0, spare.data(), &quote);
    ++lines;
    next = nextEnd == nullptr ? stop : nextEnd + 2;
  }
  if (quoteBefore == 0 && quote == 1) quoteOpenedBy = checked;

  const std::vector<PlannedField>& fields = plan.fields();
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const PlannedField& field = fields[i];
    bool same;
    if (field.kind == FieldKind::CHAR) {
      char a[CHAR_BUFFER_BYTES];
      char b[CHAR_BUFFER_BYTES];
      same = CharBytes(field, original.data(), a) == CharBytes(field, packed.data(), b);
    } else {
      same = ExtractBits(field.bitOffset, original.data(), field.reading) ==
             ExtractBits(field.bitOffset, packed.data(), field.reading);
    }
    if (same) continue;
    sink({checked, i + 1, field.code, Reason(i, quoteBefore, lines), Shown(field, original.data()),
          Shown(field, packed.data())});
  }
  textEnded = endsText;
}

std::string RecordChecker::Reason(std::size_t field, int quoteBefore, std::size_t lines) const {
  const std::vector<PlannedField>& fields = plan.fields();
  char bytes[CHAR_BUFFER_BYTES];
  auto trouble = [&](std::size_t i) {
    if (fields[i].kind != FieldKind::CHAR) return CharTrouble::NONE;
    return TroubleOf(CharBytes(fields[i], original.data(), bytes));
  };
  if (markSkipped && field == 0) return FINDING_STARTS_WITH_BYTE_ORDER_MARK;
  switch (trouble(field)) {
    case CharTrouble::END_OF_TEXT:
      return FINDING_HAS_END_OF_TEXT;
    case CharTrouble::LINE_FEED:
      return ComposeMessage(FINDING_HAS_LINE_FEED, {CountText(lines)});
    case CharTrouble::TAB:
      return FINDING_HAS_TAB;
    case CharTrouble::COMMA:
      return FINDING_HAS_COMMA;
    case CharTrouble::QUOTE:
      return FINDING_HAS_QUOTE;
    case CharTrouble::HASH:
      return FINDING_STARTS_WITH_HASH;
    case CharTrouble::CR:
      return FINDING_STARTS_WITH_CR;
    case CharTrouble::AFTER_ZERO:
      return FINDING_AFTER_ZERO_BYTE;
    case CharTrouble::NONE:
      break;
  }
  // A field that came back wrong without a fault of its own was read from the wrong place: an
  // earlier field split, ended or quoted the line, or a quote of an earlier record is open.
  for (std::size_t i = 0; i < field; ++i) {
    CharTrouble earlier = trouble(i);
    if (earlier != CharTrouble::NONE && earlier != CharTrouble::AFTER_ZERO) {
      return ComposeMessage(FINDING_SHIFTED, {CountText(i + 1)});
    }
  }
  if (quoteBefore == 1) return ComposeMessage(FINDING_INSIDE_QUOTE, {CountText(quoteOpenedBy)});
  return FINDING_CHANGED;
}

std::string RecordChecker::Shown(const PlannedField& field, const std::uint8_t* stream) const {
  if (field.kind != FieldKind::CHAR) {
    return DecimalText(ExtractBits(field.bitOffset, stream, field.reading));
  }
  char out[CHAR_BUFFER_BYTES];
  std::string_view bytes = CharBytes(field, stream, out);
  // As the dump prints it, up to the first 0 byte; or, where bytes that are not 0 follow it,
  // every byte up to the last of those, the 0 bytes spelled out with the rest.
  std::size_t last = bytes.find_last_not_of('\0');
  std::size_t firstZero = bytes.find('\0');
  bool hidden =
      firstZero != std::string_view::npos && last != std::string_view::npos && last > firstZero;
  return VisibleBytes(bytes.substr(0, hidden ? last + 1 : firstZero));
}

void RecordChecker::Finish(std::uint64_t fileBytes) {
  if (textEnded || fileBytes == 0) return;
  std::uint64_t recordBits = plan.recordBits();
  if (recordBits == 0) {
    sink({0, 0, 0, ComposeMessage(FINDING_NO_RECORD_WIDTH, {CountText(fileBytes)}), "", ""});
    return;
  }
  std::uint64_t bits = 8 * fileBytes;
  if (bits % recordBits == 0) return;
  std::uint64_t records = bits / recordBits + 1;
  std::uint64_t into = bits - (records - 1) * recordBits;
  std::uint64_t written = (records * recordBits + 7) / 8;
  sink({records, 0, 0,
        ComposeMessage(FINDING_PARTIAL_RECORD, {CountText(into), CountText(recordBits),
                                                CountText(fileBytes), CountText(written)}),
        "", ""});
}

namespace {

std::string DoubtText(const LayoutDoubt& doubt) {
  std::string value = DecimalText(doubt.value);
  switch (doubt.kind) {
    case LayoutDoubtKind::ROW_IGNORED:
      return ComposeMessage(FINDING_ROW_IGNORED, {doubt.detail});
    case LayoutDoubtKind::GROUP_COUNT:
      return ComposeMessage(FINDING_GROUP_COUNT, {doubt.detail, value});
    case LayoutDoubtKind::WIDTH_TRAILING:
      return ComposeMessage(FINDING_WIDTH_TRAILING, {doubt.detail, value});
    case LayoutDoubtKind::SECTION_AGAIN:
      break;
  }
  return ComposeMessage(FINDING_SECTION_AGAIN, {doubt.detail, value});
}

// Makes the round trip of the record file at path; false after Reporting why it could not.  A
// file counts once it is open, with the records checked before a read failed: the findings
// printed for them are counted, and csvcheck counts a text file and its lines the same way.
bool CheckRecordFile(const FieldPlan& plan, const std::string& path, std::uint64_t* files,
                     std::uint64_t* records, std::uint64_t* findings) {
  std::string shown = PathAsOpened(path);
  std::FILE* file = OpenForReading(path.c_str());
  if (file == nullptr) {
    Report(MSG_RECORD_OPEN_WHY, {shown, ReasonText(WhyNotReadable(path.c_str()))});
    return false;
  }
  ++*files;
  std::setvbuf(file, nullptr, _IONBF, 0);  // whole batches, one call each
  const std::int64_t openedSize = RegularFileSize(file);
  RecordChecker checker(plan, [&](const RecordFinding& f) {
    ++*findings;
    if (f.field > 0) {
      Report(MSG_FINDING_AT_FIELD, {shown, CountText(f.record), CountText(f.field),
                                    FieldTypeText(f.code), f.reason, f.was, f.back});
    } else if (f.record > 0) {
      Report(MSG_FINDING_AT_LINE, {shown, CountText(f.record), f.reason});
    } else {
      Report(MSG_FINDING_IN_FILE, {shown, f.reason});
    }
  });
  std::size_t recordBits = plan.recordBits();
  // Records of no width are still counted in bytes, for the finding that they all vanish.
  std::size_t want = recordBits == 0
                         ? BATCH_TARGET_BYTES
                         : GroupsWithin(BATCH_TARGET_BYTES, recordBits) * 2 * recordBits;
  std::vector<std::uint8_t> stream(want + STREAM_PADDING_BYTES, 0);
  std::uint64_t total = 0;
  bool failed = false;
  SystemError why;
  while (!checker.ended()) {
    std::size_t got = std::fread(stream.data(), 1, want, file);
    if (got < want && std::ferror(file)) {
      why = LastRuntimeError();
      failed = true;
      break;
    }
    // A file cut while it is checked would be judged on bytes it no longer holds.
    if (got < want && CutWhileRead(file, openedSize)) {
      why = CutWhileReadError();
      failed = true;
      break;
    }
    std::memset(stream.data() + got, 0, stream.size() - got);
    total += got;
    checker.Check(stream.data(), got);
    if (got < want) break;
  }
  std::fclose(file);
  *records += checker.records();
  if (failed) {
    Report(MSG_RECORD_READ, {shown, ReasonText(why)});
    return false;
  }
  checker.Finish(total);
  return true;
}

}  // namespace

int RecordCheckCommand(int count, const char* const* args) {
  std::unique_ptr<SectionIndex> index = LoadLayoutArgument(count, args, 3, MSG_RECORD_CHECK_USAGE);
  if (index == nullptr) return CHECK_TROUBLE;
  std::uint64_t findings = 0;
  std::string layoutShown = PathAsOpened(args[1]);
  for (const LayoutDoubt& doubt : FindLayoutDoubts(*index)) {
    Report(MSG_FINDING_AT_LINE,
           {layoutShown, CountText(static_cast<std::uint64_t>(doubt.line)), DoubtText(doubt)});
    ++findings;
  }
  std::uint64_t files = 0;
  std::uint64_t records = 0;
  SectionOutcome outcome = ForEachSection(*index, args[1], [&](SectionIndex& layout, int s) {
    RecordDescriptor descriptor;
    layout.BuildDescriptor(descriptor);
    const FieldPlan plan(descriptor);
    std::string path = JoinPath(args[2], layout.SectionName(s), args[3]);
    bool checked = CheckRecordFile(plan, path, &files, &records, &findings);
    return checked ? SectionOutcome::DONE : SectionOutcome::FAILED;
  });
  Report(MSG_RECORD_CHECK_SUMMARY, {CountText(files), CountText(records), CountText(findings)});
  if (outcome != SectionOutcome::DONE) return CHECK_TROUBLE;
  return StatusOfReport(findings > 0 ? CHECK_FINDINGS : CHECK_CLEAN);
}

}  // namespace velk
