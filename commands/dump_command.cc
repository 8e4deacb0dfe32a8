#include "commands/dump_command.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "commands/batch_pipeline.h"
#include "commands/record_printer.h"
#include "messages/messages.h"
#include "messages/reason.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/path_bytes.h"
#include "record/decimal.h"
#include "record/descriptor.h"
#include "record/field_codec.h"
#include "record/field_plan.h"
#include "record/little_words.h"

namespace velk {
namespace {

// Records are read in batches of many groups, each read, formatted and written in turn by one of
// a few threads (batch_pipeline.h): big files take few reads, and memory stays the same whatever
// the file's size.  The batches in flight share RECORDS_IN_FLIGHT_BYTES of records, each taking
// no less than the least and no more than the most below: with fewer threads there are fewer
// batches, and bigger ones, whose text leaves in bigger writes, which the file system takes at
// less cost a byte (ext4: a third less system time at 320 KiB a write than at 80 KiB).  A thread
// alone has one batch, of the most: 256 KiB of records and about 640 KiB of text.  That no longer
// stays in a core's cache, but the printer's lanes write it in runs of a few KiB (see
// record_printer_lanes.cc), and the writes half as many save more: on the 100 MB data set one
// processor took 170-189 ms against 180-259 with 128 KiB, side by side, system time 86 against
// 94 ms.
constexpr std::size_t RECORDS_IN_FLIGHT_BYTES = 256 * 1024;
constexpr std::size_t BATCH_LEAST_BYTES = 32 * 1024;
constexpr std::size_t BATCH_MOST_BYTES = 256 * 1024;
// A batch's text may take at most this much room.  A descriptor whose fields print more than
// that for a batch's records (1-bit fields and fields that reach far past the width) gets fewer
// groups a batch, at least one.
constexpr std::size_t BATCH_TEXT_LIMIT = 8 * 1024 * 1024;
// The text leaves through one stream, one write at a time: a thread writing while three format
// keep it busy.  More threads would only wait their turn, waking and sleeping, and make the
// batches and so the writes smaller, at a greater cost a byte, and the dump slower.
constexpr int DUMP_THREADS_MOST = 4;

// The bytes of records a batch takes when depth batches are in flight.
std::size_t BatchTargetBytes(std::size_t depth) {
  return std::clamp(RECORDS_IN_FLIGHT_BYTES / depth, BATCH_LEAST_BYTES, BATCH_MOST_BYTES);
}

// The record width: a file without it whole is no descriptor.  A field list that ends without
// its terminator still ends where the file does.
constexpr std::size_t DESCRIPTOR_LEAST_BYTES = 2;

// Reads up to DESCRIPTOR_BYTES of the file into *descriptor and their count into *bytes; a short
// file reads as if 0-filled after its bytes, so a missing terminator ends the field list there.
// False when the file cannot be opened or read.
bool LoadDescriptor(const char* path, RecordDescriptor* descriptor, std::size_t* bytes) {
  std::FILE* file = OpenForReading(path);
  if (file == nullptr) return false;
  descriptor->fill(0);
  *bytes = std::fread(descriptor->data(), 1, DESCRIPTOR_BYTES, file);
  bool read = std::ferror(file) == 0;
  std::fclose(file);
  return read;
}

struct DumpBatch {
  std::vector<std::uint8_t> stream;  // the records read, padded for the codec
  std::size_t bytes = 0;             // how many bytes of stream were read
  // Their lines: room for the longest lines the batch could print, of which only the pages the
  // text takes are ever touched, and so in memory.
  std::unique_ptr<char[]> text;
  std::size_t textSize = 0;
  // One group and the 0 bytes after it, for fields that reach past their record's width.
  std::vector<std::uint8_t> group;
};

// Fields past the records' width read the bits that follow in their group, and past the group's
// end 0, as in a last group cut short: each group is printed from a copy of its own bytes
// followed by spillBytes of 0 and the codec's padding, however many groups the batch holds.
char* PrintGroupByGroup(const RecordPrinter& printer, std::size_t groupBytes,
                        std::size_t spillBytes, DumpBatch& batch, char* out) {
  if (batch.group.empty()) batch.group.assign(groupBytes + spillBytes + STREAM_PADDING_BYTES, 0);
  for (std::size_t first = 0; first < batch.bytes; first += groupBytes) {
    std::size_t got = std::min(groupBytes, batch.bytes - first);
    std::memcpy(batch.group.data(), batch.stream.data() + first, got);
    // Only a group's own bytes are ever copied in: past them the copy stays 0.
    std::memset(batch.group.data() + got, 0, groupBytes - got);
    out = printer.Print(batch.group.data(), 8 * got, out);
  }
  return out;
}

// Prints every record of records, a batch at a time.  Returns false, with *why, when a read
// failed or the file was cut while it was read; what was read before it is printed.
bool PrintRecords(const FieldPlan& plan, std::FILE* records, SystemError* why) {
  const RecordPrinter printer(plan);
  std::size_t recordBits = plan.recordBits();
  int threads = std::min(RecordWorkThreads(), DUMP_THREADS_MOST);
  std::size_t depth = BatchesInFlight(threads);
  std::size_t groupsPerBatch =
      std::min(GroupsWithin(BatchTargetBytes(depth), recordBits),
               std::max<std::size_t>(1, BATCH_TEXT_LIMIT / printer.TextRoom(RECORDS_PER_GROUP)));
  std::size_t groupBytes = 2 * recordBits;
  std::size_t readBytes = groupsPerBatch * groupBytes;
  std::size_t textRoom = printer.TextRoom(groupsPerBatch * RECORDS_PER_GROUP);
  std::size_t spillBytes =
      plan.fieldBits() > recordBits ? (plan.fieldBits() - recordBits + 7) / 8 : 0;
  bool readFailed = false;
  const std::int64_t openedSize = RegularFileSize(records);
  // A width of 0 asks for no bytes and so reads nothing: such a descriptor prints no line.
  bool more = readBytes > 0;
  BatchPipeline<DumpBatch> pipeline(
      depth, threads,
      [&](DumpBatch& b) {
        if (!more) return false;
        if (b.stream.empty()) b.stream.assign(readBytes + STREAM_PADDING_BYTES, 0);
        std::size_t got = std::fread(b.stream.data(), 1, readBytes, records);
        if (got < readBytes) {
          more = false;
          if (std::ferror(records)) {
            *why = LastRuntimeError();
            readFailed = true;
            got = 0;
          } else if (CutWhileRead(records, openedSize)) {
            // The lines printed hold records the file no longer has, and miss those it had.
            *why = CutWhileReadError();
            readFailed = true;
          }
          // The last record may be cut short: its missing bits read as 0, never as what an
          // earlier read left in the buffer.
          std::memset(b.stream.data() + got, 0, b.stream.size() - got);
        }
        b.bytes = got;
        return got > 0;
      },
      [&](DumpBatch& b) {
        // The last record may be cut short: its missing bits are read from the 0 bytes after it.
        if (b.text == nullptr) b.text.reset(new char[textRoom]);
        char* end = spillBytes == 0
                        ? printer.Print(b.stream.data(), 8 * b.bytes, b.text.get())
                        : PrintGroupByGroup(printer, groupBytes, spillBytes, b, b.text.get());
        b.textSize = static_cast<std::size_t>(end - b.text.get());
      },
      [](DumpBatch& b) {
        StdoutWriteCrLf(b.text.get(), b.textSize);
        return StdoutHealthy();  // nobody reads what would follow
      });
  pipeline.Run();
  return !readFailed;
}

}  // namespace

int DumpCommand(int count, const char* const* args) {
  if (count != 3) return DUMP_WRONG_ARGUMENTS;
  RecordDescriptor descriptor;
  std::size_t descriptorBytes = 0;
  if (!LoadDescriptor(args[1], &descriptor, &descriptorBytes)) {
    Report(MSG_DESCRIPTOR_OPEN, {PathAsOpened(args[1])});
    return DUMP_DESCRIPTOR_UNOPENED;
  }
  // An empty or cut file (a descriptor whose writing failed) would read as a width of 0 or of its
  // low byte alone, and dump every record file to nothing or to empty lines with success.
  if (descriptorBytes < DESCRIPTOR_LEAST_BYTES) {
    Report(MSG_DESCRIPTOR_SHORT, {PathAsOpened(args[1])});
    return DUMP_DESCRIPTOR_INVALID;
  }
  if (!HasValidFieldCodes(descriptor)) {
    Report(MSG_DESCRIPTOR_INVALID, {PathAsOpened(args[1])});
    return DUMP_DESCRIPTOR_INVALID;
  }
  std::FILE* records = OpenInputForReading(args[2]);
  if (records == nullptr) {
    Report(MSG_RECORD_OPEN, {PathAsOpened(args[2])});
    return DUMP_RECORDS_UNOPENED;
  }
  // Every read is a whole batch: through the stream's own buffer each would take two calls.
  std::setvbuf(records, nullptr, _IONBF, 0);

  SystemError why;  // of a failed read
  bool read = PrintRecords(FieldPlan(descriptor), records, &why);
  std::fclose(records);
  if (!read) {
    Report(MSG_RECORD_READ, {PathAsOpened(args[2]), ReasonText(why)});
    return DUMP_RECORDS_UNREADABLE;
  }
  return DUMP_OK;
}

}  // namespace velk
