#include "commands/line_packer.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "commands/line_packing.h"
#include "platform/text_fold.h"
#include "record/decimal.h"
#include "record/field_codec.h"

// The packing of a plain line is one call a line, worth having in the loop over lines.
#if defined(__GNUC__)
#define VELK_ALWAYS_INLINE __attribute__((always_inline)) inline
#else
#define VELK_ALWAYS_INLINE inline
#endif

namespace velk {

namespace {

// The low count bytes of word, count <= 7, with no branch on count.
inline std::uint64_t LowBytes(std::uint64_t word, std::size_t count) {
  return word & ((~std::uint64_t{0} >> 1) >> (63 - 8 * count));
}

// Packs the line from line up to next with the field scanner, every field stored in the record
// at stream.  The scanner reads the line as text mode does, up to a 0 byte, which takes the place
// of the byte after the line's LF meanwhile; when a CR LF ends the line, the LF moves onto the CR.
void PackScannedLine(const FieldPlan& plan, char* line, char* next, std::uint8_t* stream,
                     int* quote) {
  char* stop = next;
  char* lf = nullptr;
  char* folded = nullptr;
  if (next > line && next[-1] == '\n') {
    lf = next - 1;
    folded = line + TextLineEnd(line, static_cast<std::size_t>(lf - line));
    if (folded != lf) {
      *folded = '\n';
      stop = lf;
    }
  }
  char kept = *stop;
  *stop = '\0';
  PackLine(plan, line, 0, stream, quote);
  *stop = kept;
  if (folded != lf) *folded = '\r';  // as it was, should the batch be packed again
}

}  // namespace

LinePacker::LinePacker(const RecordDescriptor& descriptor, std::size_t batchRecordBytes)
    : plan(descriptor), recordBits(plan.recordBits()) {
  // Records come in whole groups of 2 * B bytes, as many as fit a batch's bytes.
  batchLines = GroupsWithin(batchRecordBytes, recordBits) * RECORDS_PER_GROUP;
  // A batch may end after any number of lines whose records fill whole bytes, a group or less:
  // a batch of long lines then holds no more of them than it must.
  while (cutLines * recordBits % 8 != 0) cutLines *= 2;
  std::size_t fieldBits = plan.fieldBits();
  recordRoom = (std::max(fieldBits, recordBits) + 7) / 8 + 2 * STREAM_PADDING_BYTES;
  stepsServe = !plan.fields().empty() && fieldBits <= recordBits;
  unusedBits = stepsServe ? recordBits - fieldBits : 0;
  if (!stepsServe) return;
  std::size_t gathered = 0;  // bits of the word being gathered
  for (const PlannedField& field : plan.fields()) {
    Step step{};
    step.bits = static_cast<std::size_t>(field.bits);
    step.bytes = static_cast<std::uint8_t>(field.bytes);
    step.mask = field.kind != FieldKind::CHAR ? field.reading.mask
                : field.bytes <= 7            ? (std::uint64_t{1} << field.bits) - 1
                                              : 0;
    if (field.kind == FieldKind::CHAR) {
      step.op = field.bytes <= 7 ? Op::SHORT_CHAR : Op::LONG_CHAR;
    } else {
      step.op = step.bits <= BitWriter::MAX_PUT_BITS ? Op::NUMBER : Op::WIDE_NUMBER;
    }
    bool gatheredOp = step.op == Op::NUMBER || step.op == Op::SHORT_CHAR;
    // The word gathered so far goes out before a field that does not fit it or is put alone.
    if (gathered > 0 && (!gatheredOp || gathered + step.bits > BitWriter::MAX_PUT_BITS)) {
      steps.back().flushBits = static_cast<std::uint8_t>(gathered);
      gathered = 0;
    }
    if (gatheredOp) {
      step.shift = static_cast<std::uint8_t>(gathered);
      gathered += step.bits;
    }
    steps.push_back(step);
  }
  if (gathered > 0) steps.back().flushBits = static_cast<std::uint8_t>(gathered);
}

VELK_ALWAYS_INLINE void LinePacker::PackPlainLine(const char* text, std::size_t begin,
                                                  const std::size_t* ends,
                                                  BitWriter* writer) const {
  // The writer in a local: its stores could alias anything in memory.
  BitWriter line = *writer;
  std::uint64_t gathered = 0;
  for (const Step& step : steps) {
    const char* field = text + begin;
    std::size_t length = *ends - begin;
    begin = *ends++ + 1;
    // Most fields are numbers gathered with others: they are told apart first.
    if (step.op == Op::NUMBER) {
      gathered |= (ParseDelimitedDecimal({field, length}) & step.mask) << step.shift;
    } else if (step.op == Op::SHORT_CHAR) {
      gathered |= LowBytes(LoadLittle64(field), std::min<std::size_t>(length, step.bytes))
                  << step.shift;
    } else if (step.op == Op::WIDE_NUMBER) {
      std::uint64_t value = ParseDelimitedDecimal({field, length}) & step.mask;
      line.Put(value & 0xFFFFFFFF, 32);
      line.Put(value >> 32, step.bits - 32);
    } else {
      for (std::size_t m = 0; m < step.bytes; m += 7) {
        std::size_t piece = std::min<std::size_t>(step.bytes - m, 7);
        std::size_t taken = length > m ? std::min(length - m, piece) : 0;
        line.Put(taken == 0 ? 0 : LowBytes(LoadLittle64(field + m), taken), 8 * piece);
      }
    }
    if (step.flushBits != 0) {
      line.Put(gathered, step.flushBits);
      gathered = 0;
    }
  }
  if (unusedBits != 0) line.PutZeros(unusedBits);
  *writer = line;
}

void LinePacker::PackOtherLine(ImportBatch& batch, BlockScanner& scanner, int* quote,
                               BitWriter& writer) const {
  std::uint8_t* record = batch.record.data();
  std::memset(record, 0, recordRoom);
  // Copies in locals: the record's stores could alias anything in memory.
  const PlannedField* fields = plan.fields().data();
  auto take = [fields, record](std::size_t i, std::string_view text) {
    const PlannedField& field = fields[i];
    if (field.kind == FieldKind::CHAR) {
      WriteCharBits(field.bitOffset, record, field.bytes, text);
    } else {
      InsertBits(field.bitOffset, record, field.code, ParseDelimitedDecimal(text));
    }
  };
  // A line the splitter gives up on is stored whole by the scanner, every field again.
  if (*quote != 0 || !scanner.SplitLine(plan.fields().size(), take)) {
    if (*quote != 0) scanner.SkipLine();
    PackScannedLine(plan, scanner.lineBegin(), scanner.lineEnd(), record, quote);
  }
  writer.PutStream(record, recordBits);
}

void LinePacker::PackBatch(ImportBatch& batch, int quote) const {
  batch.startQuote = quote;
  if (batch.records == nullptr) {
    // Every Put stores a whole word, up to STREAM_PADDING_BYTES past the last record's byte.
    std::size_t groups = batchLines / RECORDS_PER_GROUP;
    batch.records.reset(new std::uint8_t[groups * 2 * recordBits + STREAM_PADDING_BYTES]);
  }
  batch.record.resize(recordRoom);
  BitWriter writer(batch.records.get());
  BlockScanner scanner(batch.text.data(), batch.textSize, &batch.stops);
  const char* text = batch.text.data();
  // In locals: the stores of the fields' ends could alias the vectors' own.
  const std::size_t fieldCount = steps.size();
  batch.ends.resize(fieldCount);
  std::size_t* ends = batch.ends.data();
  for (std::size_t r = 0; r < batch.lines; ++r) {
    if (quote == 0 && stepsServe && scanner.SplitPlainLine(fieldCount, ends)) {
      PackPlainLine(text, static_cast<std::size_t>(scanner.lineBegin() - text), ends, &writer);
    } else {
      PackOtherLine(batch, scanner, &quote, writer);
    }
  }
  batch.endQuote = quote;
}

}  // namespace velk
