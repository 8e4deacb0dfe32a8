#include "commands/import_command.h"

#include <algorithm>
#include <memory>
#include <string>

#include "commands/batch_pipeline.h"
#include "commands/field_scanner.h"
#include "commands/join_path.h"
#include "commands/layout_walk.h"
#include "commands/line_packer.h"
#include "commands/line_packing.h"
#include "layout/section_index.h"
#include "messages/messages.h"
#include "messages/reason.h"
#include "platform/files.h"
#include "platform/line_block_reader.h"
#include "platform/path_bytes.h"

namespace velk {
namespace {

constexpr int IMPORT_ARGUMENTS = 4;  // layout, text directory, record directory, extension
constexpr char TEXT_EXTENSION[] = ".CSV";
// The text comes in through one stream and the records leave through another, a call at a time:
// past four threads the others only wait their turn, while the batches in flight, more of them
// sharing the same bytes, get smaller and take more calls.  On fifteen processors the 100 MB
// import took 297 ms with ten threads and 225 ms with four, in about 200 KiB less memory.
constexpr int IMPORT_THREADS_MOST = 4;
// Text is packed in batches of whole groups of lines, each read, packed and written in turn by
// one of a few threads (batch_pipeline.h).  The batches in flight share TEXT_IN_FLIGHT_BYTES of
// text, each taking no less than the least and no more than the most below: with fewer threads
// there are fewer batches, and bigger ones, read and written in fewer calls, which cost the
// system less a byte.  A thread alone has one batch, of the most: 256 KiB of text and its
// records still stay in a core's cache; two threads have 128 KiB a batch, and many the least.
// A batch holds no more bytes of records than of text, a limit that only short
// text for wide fields reaches.
constexpr std::size_t TEXT_IN_FLIGHT_BYTES = 768 * 1024;
constexpr std::size_t BATCH_LEAST_BYTES = 64 * 1024;
constexpr std::size_t BATCH_MOST_BYTES = 256 * 1024;
// The records written so far start on their way to the disk every so many bytes, so that the
// flush to the disk that ends a section overlaps the packing instead of following it.
constexpr std::size_t WRITEBACK_BYTES = 8 * 1024 * 1024;

static_assert(IMPORT_COMMENT_CHAR == BLOCK_COMMENT_CHAR, "the block scan finds the import's stops");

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

// The bytes of text, and the most bytes of records, a batch takes when depth batches are in
// flight.
std::size_t BatchTargetBytes(std::size_t depth) {
  return std::clamp(TEXT_IN_FLIGHT_BYTES / depth, BATCH_LEAST_BYTES, BATCH_MOST_BYTES);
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
  int threads = std::min(RecordWorkThreads(), IMPORT_THREADS_MOST);
  std::size_t depth = BatchesInFlight(threads);
  std::size_t batchBytes = BatchTargetBytes(depth);
  const LinePacker packer(descriptor, batchBytes);
  int quote = 0;  // for the whole file: an open quote carries over into the next lines
  std::size_t unsynced = 0;
  // The threads pack every batch as if no quote were open when it starts, which is nearly always
  // so; a batch that begins inside quotes is packed again when its turn to be written comes, from
  // the state it really starts in.
  BatchPipeline<ImportBatch> pipeline(
      depth, threads,
      [&](ImportBatch& b) {
        b.lines = text.Read(&b.text, &b.textSize, packer.linesPerCut(), packer.linesPerBatch(),
                            batchBytes);
        if (text.failed()) readFailure = text.cut() ? CutWhileReadError() : LastRuntimeError();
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
  if (index == nullptr || !AcceptDistinctSectionNames(*index, args[1], args[4]))
    return IMPORT_FAILED;
  SectionOutcome outcome = ForEachSection(*index, args[1], [args](SectionIndex& layout, int) {
    return ImportSection(layout, args) ? SectionOutcome::DONE : SectionOutcome::FAILED;
  });
  return outcome == SectionOutcome::DONE ? IMPORT_OK : IMPORT_FAILED;
}

}  // namespace velk
