#include "commands/checks/record_diff_command.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "commands/batch_pipeline.h"
#include "commands/checks/check_support.h"
#include "commands/layout_walk.h"
#include "layout/section_index.h"
#include "messages/check_messages.h"
#include "messages/messages.h"
#include "messages/reason.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/path_bytes.h"
#include "record/decimal.h"
#include "record/field_codec.h"
#include "record/field_plan.h"

namespace velk {
namespace {

// Both files are read a batch of whole groups at a time, each batch compared and its lines made
// in turn by one of a few threads (batch_pipeline.h), as the dump does its records.  32 KiB of
// each file keeps a batch in a core's cache; a batch starts on a byte, so its records count
// from 0.
constexpr std::size_t BATCH_TARGET_BYTES = 32 * 1024;
// A batch's lines take room once, at this many times its bytes of each file: files differing in
// 1% of their bytes make about twice as many bytes of lines.  Grown a line at a time instead, the
// text moved to ever larger copies, each left behind in the heap of whichever thread grew it, and
// the batches in flight took over half a megabyte more than their lines.  The system hands over
// the pages of the room only as the lines reach them.
constexpr std::size_t TEXT_ROOM_PER_BYTE = 4;
constexpr std::size_t CHAR_BUFFER_BYTES = 64 + 8;  // ReadCharBits's room, the terminator included

// One of the two record files, read a batch at a time.
class RecordSource {
 public:
  explicit RecordSource(const char* filePath) : path(filePath), shown(PathAsOpened(filePath)) {}
  ~RecordSource() {
    if (file != nullptr) std::fclose(file);
  }
  RecordSource(const RecordSource&) = delete;
  RecordSource& operator=(const RecordSource&) = delete;

  bool Open() {
    file = OpenForReading(path);
    if (file == nullptr) return false;
    std::setvbuf(file, nullptr, _IONBF, 0);  // whole batches, one call each
    openedSize = RegularFileSize(file);
    return true;
  }

  // Reads up to want bytes into stream, which has STREAM_PADDING_BYTES more; returns how many,
  // 0 at the end of the file (or after a read error).  The bytes after those read are 0, so a
  // record cut short reads its missing bits as 0, as the dump reads it.  A file cut while it is
  // read fails as a read does.
  std::size_t Read(std::vector<std::uint8_t>& stream, std::size_t want) {
    if (stream.empty()) stream.assign(want + STREAM_PADDING_BYTES, 0);
    std::size_t got = 0;
    if (!ended) {
      got = std::fread(stream.data(), 1, want, file);
      if (got < want) {
        ended = true;
        if (std::ferror(file)) {
          readError = true;
          why = LastRuntimeError();
          got = 0;
        } else if (CutWhileRead(file, openedSize)) {
          readError = true;  // what was compared is neither file as it was nor as it is
          why = CutWhileReadError();
        }
      }
    }
    std::memset(stream.data() + got, 0, stream.size() - got);
    return got;
  }

  bool failed() const { return readError; }
  const SystemError& failure() const { return why; }  // why the read failed

  const char* path;
  std::string shown;  // as messages show it

 private:
  std::FILE* file = nullptr;
  bool ended = false;
  bool readError = false;
  std::int64_t openedSize = -1;  // before it was read (RegularFileSize)
  SystemError why;
};

// The records that start in bytes bytes: one for every started record width, as the dump prints.
std::uint64_t RecordsIn(std::size_t bytes, std::size_t recordBits) {
  return (8 * static_cast<std::uint64_t>(bytes) + recordBits - 1) / recordBits;
}

// A batch's bytes of each file, padded for the codec.
struct DiffStreams {
  std::vector<std::uint8_t> first;
  std::vector<std::uint8_t> second;
};

// The streams of the batches being read and compared.  No more of those are under way at once
// than there are threads; the batches waiting their turn to be printed hold only their lines.
class StreamPool {
 public:
  std::unique_ptr<DiffStreams> Take() {
    std::lock_guard<std::mutex> lock(mutex);
    if (spare.empty()) return std::make_unique<DiffStreams>();
    std::unique_ptr<DiffStreams> streams = std::move(spare.back());
    spare.pop_back();
    return streams;
  }

  void Give(std::unique_ptr<DiffStreams> streams) {
    std::lock_guard<std::mutex> lock(mutex);
    spare.push_back(std::move(streams));
  }

 private:
  std::mutex mutex;
  std::vector<std::unique_ptr<DiffStreams>> spare;
};

struct DiffBatch {
  std::unique_ptr<DiffStreams> streams;  // from the fill until the batch is compared
  std::uint64_t firstRecord = 0;  // the number (from 0) in the files of the batch's record 0
  std::uint64_t common = 0;       // records both files hold in the batch
  std::string text;               // the lines of its differences
  std::uint64_t recordsDiffering = 0;
  std::uint64_t fieldsDiffering = 0;
};

// Compares batches; shared by the threads, and never changed once built.
class RecordComparer {
 public:
  RecordComparer(const FieldPlan& fieldPlan, std::string_view firstPath,
                 std::string_view secondPath)
      : plan(fieldPlan), first(firstPath), second(secondPath) {
    // Each field's number and type are the same on every line that names it.
    for (std::size_t i = 0; i < plan.fields().size(); ++i) {
      fieldNumbers.push_back(CountText(i + 1));
      fieldTypes.push_back(FieldTypeText(plan.fields()[i].code));
    }
  }

  // Compares the batch's common records and counts those that differ, handing each field that
  // differs to emit(line pieces).  Groups whose bytes are the same hold the same records.
  template <typename Emit>
  void Compare(DiffBatch& batch, Emit emit) const {
    batch.recordsDiffering = 0;
    batch.fieldsDiffering = 0;
    std::size_t groupBytes = 2 * plan.recordBits();
    for (std::uint64_t group = 0; group * RECORDS_PER_GROUP < batch.common; ++group) {
      std::size_t offset = group * groupBytes;
      if (std::memcmp(batch.streams->first.data() + offset, batch.streams->second.data() + offset,
                      groupBytes) == 0) {
        continue;
      }
      std::uint64_t end = std::min<std::uint64_t>(batch.common, (group + 1) * RECORDS_PER_GROUP);
      for (std::uint64_t r = group * RECORDS_PER_GROUP; r < end; ++r) {
        std::uint64_t before = batch.fieldsDiffering;
        CompareRecord(batch, r, emit);
        if (batch.fieldsDiffering != before) ++batch.recordsDiffering;
      }
    }
  }

  // The line of one differing field, as MSG_DIFF_FIELD fills in.
  template <typename Sink>
  void Line(Sink sink, std::uint64_t record, std::size_t field, std::string_view a,
            std::string_view b) const {
    char number[MAX_DECIMAL_CHARS];
    std::string_view recordText(
        number, static_cast<std::size_t>(
                    FormatDecimal(static_cast<std::int64_t>(record + 1), number) - number));
    sink(MSG_DIFF_FIELD, {first, recordText, fieldNumbers[field], fieldTypes[field], a, second, b});
  }

 private:
  template <typename Emit>
  void CompareRecord(DiffBatch& batch, std::uint64_t r, Emit& emit) const {
    std::size_t recordStart = r * plan.recordBits();
    const std::vector<PlannedField>& fields = plan.fields();
    const std::uint8_t* firstBytes = batch.streams->first.data();
    const std::uint8_t* secondBytes = batch.streams->second.data();
    for (std::size_t i = 0; i < fields.size(); ++i) {
      const PlannedField& field = fields[i];
      std::size_t bitPos = recordStart + field.bitOffset;
      if (field.kind == FieldKind::CHAR) {
        char a[CHAR_BUFFER_BYTES];
        char b[CHAR_BUFFER_BYTES];
        std::size_t aText = ReadCharBits(bitPos, firstBytes, field.bytes, a);
        std::size_t bText = ReadCharBits(bitPos, secondBytes, field.bytes, b);
        // Every byte counts, those after a 0 too: the files differ there even where the dump
        // prints the same.
        if (std::memcmp(a, b, static_cast<std::size_t>(field.bytes)) == 0) continue;
        ++batch.fieldsDiffering;
        emit(batch.firstRecord + r, i, std::string_view(a, aText), std::string_view(b, bText));
      } else {
        std::int64_t a = ExtractBits(bitPos, firstBytes, field.reading);
        std::int64_t b = ExtractBits(bitPos, secondBytes, field.reading);
        if (a == b) continue;
        ++batch.fieldsDiffering;
        char aText[MAX_DECIMAL_CHARS];
        char bText[MAX_DECIMAL_CHARS];
        std::size_t aSize = static_cast<std::size_t>(FormatDecimal(a, aText) - aText);
        std::size_t bSize = static_cast<std::size_t>(FormatDecimal(b, bText) - bText);
        emit(batch.firstRecord + r, i, std::string_view(aText, aSize),
             std::string_view(bText, bSize));
      }
    }
  }

  const FieldPlan& plan;
  std::string_view first;
  std::string_view second;
  std::vector<std::string> fieldNumbers;
  std::vector<std::string> fieldTypes;
};

// True when name reads the same whatever standard output is converted to: plain ASCII.
bool IsPlainName(std::string_view name) {
  return std::all_of(name.begin(), name.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// What comparing two record files found.
struct DiffTotals {
  std::uint64_t firstRecords = 0;
  std::uint64_t secondRecords = 0;
  std::uint64_t recordsDiffering = 0;
  std::uint64_t fieldsDiffering = 0;
};

// Compares the records of first and second field by field, a batch at a time, printing a line
// for each field that differs.
DiffTotals CompareRecordFiles(const FieldPlan& plan, RecordSource& first, RecordSource& second) {
  std::size_t recordBits = plan.recordBits();
  std::size_t batchBytes = GroupsWithin(BATCH_TARGET_BYTES, recordBits) * 2 * recordBits;
  const RecordComparer comparer(plan, first.shown, second.shown);
  // A name spelled in UTF-8 is printed as a name (messages.h), which a line made in bulk cannot
  // do; with such a name the lines are printed one by one as each batch's turn comes.
  bool bulk = IsPlainName(first.shown) && IsPlainName(second.shown);
  DiffTotals totals;
  std::uint64_t& firstRecords = totals.firstRecords;
  std::uint64_t& secondRecords = totals.secondRecords;
  // A record width of 0 reads no byte, as the dump reads none: such files hold no record.
  bool more = recordBits > 0;
  int threads = RecordWorkThreads();
  StreamPool streams;
  BatchPipeline<DiffBatch> pipeline(
      BatchesInFlight(threads), threads,
      [&](DiffBatch& b) {
        if (!more) return false;
        b.streams = streams.Take();
        std::uint64_t a = RecordsIn(first.Read(b.streams->first, batchBytes), recordBits);
        std::uint64_t c = RecordsIn(second.Read(b.streams->second, batchBytes), recordBits);
        if (a == 0 && c == 0) {
          streams.Give(std::move(b.streams));
          more = false;
          return false;
        }
        b.firstRecord = std::min(firstRecords, secondRecords);
        b.common = firstRecords == secondRecords ? std::min(a, c) : 0;
        firstRecords += a;
        secondRecords += c;
        return true;
      },
      [&](DiffBatch& b) {
        b.text.clear();
        if (!bulk) return;
        // Only ever grown: a smaller request would shrink a text that once needed more.
        if (b.text.capacity() < TEXT_ROOM_PER_BYTE * batchBytes) {
          b.text.reserve(TEXT_ROOM_PER_BYTE * batchBytes);
        }
        auto append = [&b](std::string_view message,
                           std::initializer_list<std::string_view> pieces) {
          AppendMessage(&b.text, message, pieces);
        };
        comparer.Compare(b,
                         [&](std::uint64_t record, std::size_t field, std::string_view x,
                             std::string_view y) { comparer.Line(append, record, field, x, y); });
        streams.Give(std::move(b.streams));
      },
      [&](DiffBatch& b) {
        if (!bulk) {
          comparer.Compare(b,
                           [&](std::uint64_t record, std::size_t field, std::string_view x,
                               std::string_view y) { comparer.Line(Report, record, field, x, y); });
          streams.Give(std::move(b.streams));
        }
        StdoutWrite(b.text);
        totals.recordsDiffering += b.recordsDiffering;
        totals.fieldsDiffering += b.fieldsDiffering;
        return StdoutHealthy();  // nobody reads what would follow
      });
  pipeline.Run();
  return totals;
}

}  // namespace

int RecordDiffCommand(int count, const char* const* args) {
  if (count < 5) {
    Report(MSG_DIFF_USAGE);
    return CHECK_TROUBLE;
  }
  int section = 0;
  std::unique_ptr<SectionIndex> index = LoadNamedSection(args[1], args[2], &section);
  if (index == nullptr) return CHECK_TROUBLE;
  index->current = section;
  RecordDescriptor descriptor;
  index->BuildDescriptor(descriptor);
  const FieldPlan plan(descriptor);
  RecordSource first(args[3]);
  RecordSource second(args[4]);
  bool opened = true;
  for (RecordSource* source : {&first, &second}) {
    if (!source->Open()) {
      Report(MSG_RECORD_OPEN_WHY, {source->shown, ReasonText(WhyNotReadable(source->path))});
      opened = false;
    }
  }
  if (!opened) return CHECK_TROUBLE;

  DiffTotals totals = CompareRecordFiles(plan, first, second);
  bool trouble = false;
  for (RecordSource* source : {&first, &second}) {
    if (source->failed()) {
      Report(MSG_RECORD_READ, {source->shown, ReasonText(source->failure())});
      trouble = true;
    }
  }
  if (trouble) return CHECK_TROUBLE;
  std::uint64_t compared = std::min(totals.firstRecords, totals.secondRecords);
  if (totals.firstRecords != totals.secondRecords) {
    const RecordSource& longer = totals.firstRecords > totals.secondRecords ? first : second;
    std::uint64_t total = std::max(totals.firstRecords, totals.secondRecords);
    Report(MSG_DIFF_ONLY_HERE,
           {longer.shown, CountText(compared + 1), CountText(total - compared), CountText(total)});
  }
  Report(MSG_DIFF_SUMMARY, {first.shown, second.shown, CountText(compared),
                            CountText(totals.recordsDiffering), CountText(totals.fieldsDiffering)});
  bool same = totals.fieldsDiffering == 0 && totals.firstRecords == totals.secondRecords;
  return StatusOfReport(same ? CHECK_CLEAN : CHECK_FINDINGS);
}

}  // namespace velk
