#include "commands/dump_command.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "commands/batch_pipeline.h"
#include "messages/messages.h"
#include "platform/console.h"
#include "platform/files.h"
#include "record/decimal.h"
#include "record/descriptor.h"
#include "record/field_codec.h"
#include "record/field_plan.h"
#include "record/little_words.h"

namespace velk {
namespace {

// Records are read in batches of many groups, each read, formatted and written in turn by one of
// a few threads (batch_pipeline.h): big files take few reads, and memory stays the same whatever
// the file's size.  32 KiB of records, about 80 KiB of text, keep a batch in a core's cache.
constexpr std::size_t BATCH_TARGET_BYTES = 32 * 1024;

// Reads up to DESCRIPTOR_BYTES of the file; a short file reads as if 0-filled after its bytes,
// so a missing terminator ends the field list there.
bool LoadDescriptor(const char* path, RecordDescriptor* descriptor) {
  std::FILE* file = OpenForReading(path);
  if (file == nullptr) return false;
  descriptor->fill(0);
  std::fread(descriptor->data(), 1, DESCRIPTOR_BYTES, file);
  std::fclose(file);
  return true;
}

// The console turns every LF into CR LF; the lines here are built with CR LF already in place,
// so a LF inside a CHAR field's text must be turned the same way.  Returns the new length.
std::size_t ExpandLineFeeds(char* text, std::size_t size) {
  std::size_t to = size + static_cast<std::size_t>(std::count(text, text + size, '\n'));
  std::size_t grown = to;
  for (std::size_t from = size; from-- > 0;) {
    text[--to] = text[from];
    if (text[from] == '\n') text[--to] = '\r';
  }
  return grown;
}

// True when the size bytes at text hold a LF, tested eight bytes at a time: a CHAR field's text
// is read into the line with room to spare after it, so whole words can be loaded.
bool HasLineFeed(const char* text, std::size_t size) {
  for (std::size_t m = 0; m < size; m += 8) {
    std::uint64_t found = ZeroBytes(LoadLittle64(text + m) ^ EachByte('\n'));
    // Only bytes of the text count; a false flag lies above a true one, so cutting is safe.
    if (size - m < 8) found &= (std::uint64_t{1} << (8 * (size - m))) - 1;
    if (found != 0) return true;
  }
  return false;
}

struct DumpBatch {
  std::vector<std::uint8_t> stream;  // the records read, padded for the codec
  std::size_t bytes = 0;             // how many bytes of stream were read
  // Their lines: room for the longest lines the batch could print, of which only the pages the
  // text takes are ever touched, and so in memory.
  std::unique_ptr<char[]> text;
  std::size_t textSize = 0;
};

// Turns records into lines; shared by the threads, and never changed once built.
class RecordPrinter {
 public:
  RecordPrinter(const RecordDescriptor& descriptor, std::size_t recordsPerBatch)
      : plan(descriptor) {
    std::size_t longestLine = 2;
    for (const PlannedField& field : plan.fields()) {
      // A CHAR field's bytes may all be LF, each written as two.
      longestLine +=
          1 + (field.kind == FieldKind::CHAR ? 2 * static_cast<std::size_t>(field.bytes)
                                             : static_cast<std::size_t>(MAX_DECIMAL_CHARS));
    }
    // A CHAR field is read eight bytes at a time, up to 64 bytes past where its text starts.
    textRoom = recordsPerBatch * longestLine + 64;
  }

  // The lines of every record that starts in the batch's bytes; the last one may be cut short,
  // its missing bits read from the 0 bytes that follow.
  void PrintBatch(DumpBatch& batch) const {
    if (batch.text == nullptr) batch.text.reset(new char[textRoom]);
    char* out = batch.text.get();
    std::size_t bits = 8 * batch.bytes;
    for (std::size_t start = 0; start < bits; start += plan.recordBits()) {
      out = Print(batch.stream.data(), start, out);
    }
    batch.textSize = static_cast<std::size_t>(out - batch.text.get());
  }

 private:
  char* Print(const std::uint8_t* stream, std::size_t recordStart, char* out) const {
    for (const PlannedField& field : plan.fields()) {
      std::size_t bitPos = recordStart + field.bitOffset;
      if (field.kind == FieldKind::CHAR) {
        std::size_t size = ReadCharBits(bitPos, stream, field.bytes, out);
        if (HasLineFeed(out, size)) size = ExpandLineFeeds(out, size);
        out += size;
      } else {
        out = FormatDecimal(ExtractBits(bitPos, stream, field.reading), out);
      }
      *out++ = '\t';
    }
    if (!plan.fields().empty()) --out;  // no tab after the last field
    *out++ = '\r';
    *out++ = '\n';
    return out;
  }

  FieldPlan plan;
  std::size_t textRoom;  // the most a batch's lines can take, with the room CHAR reads need
};

}  // namespace

int DumpCommand(int count, const char* const* args) {
  if (count != 3) return DUMP_WRONG_ARGUMENTS;
  RecordDescriptor descriptor;
  if (!LoadDescriptor(args[1], &descriptor)) {
    Report(MSG_DESCRIPTOR_OPEN, {args[1]});
    return DUMP_DESCRIPTOR_UNOPENED;
  }
  if (!HasValidFieldCodes(descriptor)) {
    Report(MSG_DESCRIPTOR_INVALID, {args[1]});
    return DUMP_DESCRIPTOR_INVALID;
  }
  std::FILE* records = OpenForReading(args[2]);
  if (records == nullptr) {
    Report(MSG_RECORD_OPEN, {args[2]});
    return DUMP_RECORDS_UNOPENED;
  }
  // Every read is a whole batch: through the stream's own buffer each would take two calls.
  std::setvbuf(records, nullptr, _IONBF, 0);

  auto recordBits = static_cast<std::size_t>(RecordBits(descriptor));
  std::size_t groupsPerBatch = GroupsWithin(BATCH_TARGET_BYTES, recordBits);
  std::size_t readBytes = groupsPerBatch * 2 * recordBits;
  const RecordPrinter printer(descriptor, groupsPerBatch * RECORDS_PER_GROUP);
  int threads = RecordWorkThreads();
  int result = DUMP_OK;
  // A width of 0 asks for no bytes and so reads nothing: such a descriptor prints no line.
  bool more = readBytes > 0;
  BatchPipeline<DumpBatch> pipeline(
      BatchesInFlight(threads), threads,
      [&](DumpBatch& b) {
        if (!more) return false;
        if (b.stream.empty()) b.stream.assign(readBytes + STREAM_PADDING_BYTES, 0);
        std::size_t got = std::fread(b.stream.data(), 1, readBytes, records);
        if (got < readBytes) {
          more = false;
          if (std::ferror(records)) {
            result = DUMP_RECORDS_UNREADABLE;
            got = 0;
          }
          // The last record may be cut short: its missing bits read as 0, never as what an
          // earlier read left in the buffer.
          std::memset(b.stream.data() + got, 0, b.stream.size() - got);
        }
        b.bytes = got;
        return got > 0;
      },
      [&printer](DumpBatch& b) { printer.PrintBatch(b); },
      [](DumpBatch& b) {
        StdoutWriteCrLf(b.text.get(), b.textSize);
        return StdoutHealthy();  // nobody reads what would follow
      });
  pipeline.Run();
  std::fclose(records);
  if (result == DUMP_RECORDS_UNREADABLE) Report(MSG_RECORD_READ, {args[2]});
  return result;
}

}  // namespace velk
