#include "commands/import_command.h"

#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "commands/batch_pipeline.h"
#include "commands/field_scanner.h"
#include "commands/join_path.h"
#include "commands/layout_walk.h"
#include "commands/line_packing.h"
#include "layout/section_index.h"
#include "messages/messages.h"
#include "messages/reason.h"
#include "platform/files.h"
#include "platform/line_block_reader.h"
#include "platform/path_bytes.h"
#include "platform/text_fold.h"
#include "record/decimal.h"
#include "record/field_codec.h"
#include "record/field_plan.h"

namespace velk {
namespace {

constexpr int IMPORT_ARGUMENTS = 4;  // layout, text directory, record directory, extension
constexpr char TEXT_EXTENSION[] = ".CSV";
// Text is packed in batches of whole groups of lines, each read, packed and written in turn by
// one of a few threads (batch_pipeline.h).  64 KiB of text, and no more than 64 KiB of
// records, keep a batch in a core's cache.
constexpr std::size_t BATCH_TEXT_BYTES = 64 * 1024;
constexpr std::size_t BATCH_RECORD_BYTES = 64 * 1024;
// The records written so far start on their way to the disk every so many bytes, so that the
// flush to the disk that ends a section overlaps the packing instead of following it.
constexpr std::size_t WRITEBACK_BYTES = 8 * 1024 * 1024;

static_assert(IMPORT_COMMENT_CHAR == BLOCK_COMMENT_CHAR, "the block scan finds the import's stops");

struct ImportBatch {
  // Lines as the file holds them, each with its LF but the text's last, and spare bytes after.
  std::vector<char> text;
  std::size_t textSize = 0;
  std::size_t lines = 0;
  // The records of the lines, packed from bit 0; only the pages they take are ever touched.
  std::unique_ptr<std::uint8_t[]> records;
  std::vector<std::uint64_t> stops;  // the block scanner's
  int startQuote = 0;  // the quote state the lines were packed from
  int endQuote = 0;    // and the one they leave
};

// Turns lines into records; shared by the threads, and never changed once built.
class LinePacker {
 public:
  explicit LinePacker(const RecordDescriptor& descriptor)
      : plan(descriptor), recordBits(plan.recordBits()) {
    std::size_t fieldBits = plan.fieldBits();
    // Records come in whole groups of 2 * B bytes, as many as fit a batch's bytes.
    std::size_t groups = GroupsWithin(BATCH_RECORD_BYTES, recordBits);
    batchLines = groups * RECORDS_PER_GROUP;
    // A batch may end after any number of lines whose records fill whole bytes, a group or less:
    // a batch of long lines then holds no more of them than it must.
    while (cutLines * recordBits % 8 != 0) cutLines *= 2;
    // Fields that reach past the record's width (a descriptor that does not add up) spill into
    // room past the batch's records instead of beyond the buffer; that room is never written out,
    // and a record's own fields always cover what the one before it spilled over.
    std::size_t spill = fieldBits > recordBits ? (fieldBits - recordBits) / 8 + 1 : 0;
    tailBytes = spill + STREAM_PADDING_BYTES;
    recordBufferBytes = groups * 2 * recordBits + tailBytes;
  }

  std::size_t linesPerBatch() const { return batchLines; }
  std::size_t linesPerCut() const { return cutLines; }

  // The bytes the batch's records take: ceil(n * B / 8), the bits after the last record 0.
  std::size_t RecordBytes(const ImportBatch& batch) const {
    return (batch.lines * recordBits + 7) / 8;
  }

  // Packs every line of the batch, the first from quote state quote.
  void PackBatch(ImportBatch& batch, int quote) const {
    batch.startQuote = quote;
    if (batch.records == nullptr) batch.records.reset(new std::uint8_t[recordBufferBytes]);
    // Every field of every record is stored, but the bits of a cut-short last group are not:
    // they must be 0, as must the bits of records a descriptor leaves without fields.
    std::memset(batch.records.get(), 0, RecordBytes(batch) + tailBytes);
    std::uint8_t* stream = batch.records.get();
    // Copies in locals: the records' stores could alias anything in memory.
    const PlannedField* fields = plan.fields().data();
    const std::size_t fieldCount = plan.fields().size();
    BlockScanner scanner(batch.text.data(), batch.textSize, &batch.stops);
    for (std::size_t r = 0; r < batch.lines; ++r) {
      std::size_t recordStart = r * recordBits;
      // Nearly every line is outside quotes and has no quote or 0 byte among its fields: the
      // block scanner splits it, and its fields not given stay 0.
      auto take = [fields, stream, recordStart](std::size_t i, std::string_view text) {
        const PlannedField& field = fields[i];
        if (field.kind == FieldKind::CHAR) {
          WriteCharBits(recordStart + field.bitOffset, stream, field.bytes, text);
        } else {
          InsertBits(recordStart + field.bitOffset, stream, field.code,
                     ParseDelimitedDecimal(text));
        }
      };
      if (quote == 0 && scanner.SplitLine(fieldCount, take)) continue;
      if (quote != 0) scanner.SkipLine();
      PackScannedLine(scanner.lineBegin(), scanner.lineEnd(), recordStart, stream, &quote);
    }
    batch.endQuote = quote;
  }

 private:
  // Packs the line from line up to next with the field scanner, every field stored.  The scanner
  // reads the line as text mode does, up to a 0 byte, which takes the place of the byte after
  // the line's LF meanwhile; when a CR LF ends the line, the LF moves onto the CR.
  void PackScannedLine(char* line, char* next, std::size_t recordStart, std::uint8_t* stream,
                       int* quote) const {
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
    PackLine(plan, line, recordStart, stream, quote);
    *stop = kept;
    if (folded != lf) *folded = '\r';  // as it was, should the batch be packed again
  }

  FieldPlan plan;
  std::size_t recordBits;
  std::size_t batchLines;
  std::size_t cutLines = 1;
  std::size_t tailBytes;  // what fields may touch past the records: spill room and padding
  std::size_t recordBufferBytes;
};

bool ImportSection(const SectionIndex& index, const char* const* args) {
  RecordDescriptor descriptor;
  index.BuildDescriptor(descriptor);
  std::string name = index.SectionName(index.current);
  std::string textPath = JoinPath(args[2], name, TEXT_EXTENSION);
  std::string recordPath = JoinPath(args[3], name, args[4]);
  // "csv2vkd def.ini data data .CSV" would put the records in place of the text just read, and
  // "csv2vkd def.ini . . .ini" with a section [def] in place of the layout: both are someone's
  // edits.
  const std::string shownText = PathAsOpened(textPath);
  const std::string shownRecords = PathAsOpened(recordPath);
  for (const char* input : {textPath.c_str(), args[1]}) {
    if (IsSameFile(recordPath.c_str(), input)) {
      Report(MSG_SAME_FILE, {shownRecords, PathAsOpened(input)});
      return false;
    }
  }
  ReplacementFile records;
  if (!records.Open(recordPath.c_str())) {
    if (records.targetRefused()) {
      Report(MSG_RECORD_NOT_A_FILE, {shownRecords});
    } else {
      Report(MSG_RECORD_WRITE, {shownRecords, ReasonText(records.failure())});
    }
    return false;
  }
  SystemError why;
  switch (PackTextFile(descriptor, textPath.c_str(), records.stream(), &why)) {
    case PackResult::OK:
      break;
    case PackResult::TEXT_UNOPENED:
      Report(MSG_TEXT_OPEN, {shownText, ReasonText(why)});
      return false;
    case PackResult::TEXT_UNREADABLE:
      Report(MSG_TEXT_READ, {shownText, ReasonText(why)});
      return false;
    case PackResult::WRITE_FAILED:
      Report(MSG_RECORD_WRITE, {shownRecords, ReasonText(why)});
      return false;
  }
  if (!records.Commit()) {
    Report(MSG_RECORD_WRITE, {shownRecords, ReasonText(records.failure())});
    return false;
  }
  return true;
}

}  // namespace

PackResult PackTextFile(const RecordDescriptor& descriptor, const char* textPath, std::FILE* output,
                        SystemError* why) {
  // Taken on the thread whose call failed, as soon as it fails; reading and writing may be
  // under way at once on two threads.
  SystemError readFailure;
  SystemError writeFailure;
  LineBlockReader text;
  if (!text.Open(textPath)) {
    if (why != nullptr) *why = WhyNotReadable(textPath);
    return PackResult::TEXT_UNOPENED;
  }
  // Records leave a batch at a time: through the stream's own buffer each would take two calls.
  std::setvbuf(output, nullptr, _IONBF, 0);
  const LinePacker packer(descriptor);
  int threads = RecordWorkThreads();
  int quote = 0;  // for the whole file: an open quote carries over into the next lines
  std::size_t unsynced = 0;
  // The threads pack every batch as if no quote were open when it starts, which is nearly always
  // so; a batch that begins inside quotes is packed again when its turn to be written comes, from
  // the state it really starts in.
  BatchPipeline<ImportBatch> pipeline(
      BatchesInFlight(threads), threads,
      [&](ImportBatch& b) {
        b.lines = text.Read(&b.text, &b.textSize, packer.linesPerCut(), packer.linesPerBatch(),
                            BATCH_TEXT_BYTES);
        if (text.failed()) readFailure = LastRuntimeError();
        return b.lines > 0;
      },
      [&packer](ImportBatch& b) { packer.PackBatch(b, 0); },
      [&](ImportBatch& b) {
        if (b.startQuote != quote) packer.PackBatch(b, quote);
        quote = b.endQuote;
        std::size_t bytes = packer.RecordBytes(b);
        if (std::fwrite(b.records.get(), 1, bytes, output) != bytes) {
          writeFailure = LastRuntimeError();
          return false;
        }
        unsynced += bytes;
        if (unsynced >= WRITEBACK_BYTES) {
          StartWriteback(output);
          unsynced = 0;
        }
        return true;
      });
  PackResult result = PackResult::OK;
  if (!pipeline.Run()) {
    result = PackResult::WRITE_FAILED;
    if (why != nullptr) *why = writeFailure;
  } else if (text.failed()) {
    result = PackResult::TEXT_UNREADABLE;
    if (why != nullptr) *why = readFailure;
  }
  return result;
}

int ImportCommand(int count, const char* const* args) {
  std::unique_ptr<SectionIndex> index =
      LoadLayoutArgument(count, args, IMPORT_ARGUMENTS, MSG_IMPORT_USAGE);
  if (index == nullptr) return IMPORT_FAILED;
  SectionOutcome outcome = ForEachSection(*index, args[1], [args](SectionIndex& layout, int) {
    return ImportSection(layout, args) ? SectionOutcome::DONE : SectionOutcome::FAILED;
  });
  return outcome == SectionOutcome::DONE ? IMPORT_OK : IMPORT_FAILED;
}

}  // namespace velk
