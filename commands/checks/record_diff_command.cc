#include "commands/checks/record_diff_command.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "commands/checks/check_support.h"
#include "layout/section_index.h"
#include "messages/check_messages.h"
#include "messages/messages.h"
#include "platform/files.h"
#include "record/field_codec.h"
#include "record/field_plan.h"

namespace velk {
namespace {

// Both files are read a batch of whole groups at a time: 64 KiB of each keeps the pair in a
// core's cache, and a batch starts on a byte, so its records are counted from 0.
constexpr std::size_t BATCH_TARGET_BYTES = 64 * 1024;
constexpr std::size_t CHAR_BUFFER_BYTES = 64 + 8;  // ReadCharBits's room, the terminator included

// One of the two record files, read a batch at a time.
class RecordSource {
 public:
  RecordSource(const char* filePath, std::size_t batchBytes)
      : path(filePath), want(batchBytes), stream(batchBytes + STREAM_PADDING_BYTES, 0) {}
  ~RecordSource() {
    if (file != nullptr) std::fclose(file);
  }
  RecordSource(const RecordSource&) = delete;
  RecordSource& operator=(const RecordSource&) = delete;

  bool Open() {
    file = OpenForReading(path);
    if (file != nullptr) std::setvbuf(file, nullptr, _IONBF, 0);  // whole batches, one call each
    return file != nullptr;
  }

  // Reads the next batch; bytes() is 0 at the end of the file (or after a read error).  The
  // bytes after those read are 0, so a record cut short reads its missing bits as 0, as the dump
  // reads it.
  void Next() {
    got = 0;
    if (!ended) {
      got = std::fread(stream.data(), 1, want, file);
      if (got < want) {
        ended = true;
        if (std::ferror(file)) {
          readError = true;
          got = 0;
        }
      }
    }
    std::memset(stream.data() + got, 0, stream.size() - got);
  }

  const char* path;
  const std::uint8_t* data() const { return stream.data(); }
  std::size_t bytes() const { return got; }
  bool failed() const { return readError; }

 private:
  std::size_t want;
  std::vector<std::uint8_t> stream;
  std::FILE* file = nullptr;
  std::size_t got = 0;
  bool ended = false;
  bool readError = false;
};

// The records that start in bytes bytes: one for every started record width, as the dump prints.
std::uint64_t RecordsIn(std::size_t bytes, std::size_t recordBits) {
  return (8 * static_cast<std::uint64_t>(bytes) + recordBits - 1) / recordBits;
}

class RecordDiff {
 public:
  RecordDiff(const FieldPlan& fieldPlan, RecordSource& firstSource, RecordSource& secondSource)
      : plan(fieldPlan), first(firstSource), second(secondSource) {}

  // Compares records [0, records) of the current batches, the first of them record number
  // firstRecord (from 0) of the files.  Groups whose bytes are the same hold the same records.
  void CompareBatch(std::uint64_t firstRecord, std::uint64_t records) {
    std::size_t groupBytes = 2 * plan.recordBits();
    for (std::uint64_t group = 0; group * RECORDS_PER_GROUP < records; ++group) {
      std::size_t offset = group * groupBytes;
      if (std::memcmp(first.data() + offset, second.data() + offset, groupBytes) == 0) continue;
      std::uint64_t end = std::min<std::uint64_t>(records, (group + 1) * RECORDS_PER_GROUP);
      for (std::uint64_t r = group * RECORDS_PER_GROUP; r < end; ++r) {
        CompareRecord(firstRecord + r, r * plan.recordBits());
      }
    }
  }

  std::uint64_t recordsDiffering = 0;
  std::uint64_t fieldsDiffering = 0;

 private:
  void CompareRecord(std::uint64_t number, std::size_t recordStart) {
    std::uint64_t before = fieldsDiffering;
    const std::vector<PlannedField>& fields = plan.fields();
    for (std::size_t i = 0; i < fields.size(); ++i) {
      const PlannedField& field = fields[i];
      std::size_t bitPos = recordStart + field.bitOffset;
      if (field.kind == FieldKind::CHAR) {
        char a[CHAR_BUFFER_BYTES];
        char b[CHAR_BUFFER_BYTES];
        std::size_t aText = ReadCharBits(bitPos, first.data(), field.bytes, a);
        std::size_t bText = ReadCharBits(bitPos, second.data(), field.bytes, b);
        // Every byte counts, those after a 0 too: the files differ there even where the dump
        // prints the same.
        if (std::memcmp(a, b, static_cast<std::size_t>(field.bytes)) != 0) {
          Print(number, i, field, std::string(a, aText), std::string(b, bText));
        }
      } else {
        std::int64_t a = ExtractBits(bitPos, first.data(), field.reading);
        std::int64_t b = ExtractBits(bitPos, second.data(), field.reading);
        if (a != b) Print(number, i, field, DecimalText(a), DecimalText(b));
      }
    }
    if (fieldsDiffering != before) ++recordsDiffering;
  }

  void Print(std::uint64_t record, std::size_t field, const PlannedField& planned,
             const std::string& a, const std::string& b) {
    ++fieldsDiffering;
    Report(MSG_DIFF_FIELD, {first.path, CountText(record + 1), CountText(field + 1),
                            FieldTypeText(planned.code), a, second.path, b});
  }

  const FieldPlan& plan;
  RecordSource& first;
  RecordSource& second;
};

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
  std::size_t recordBits = plan.recordBits();
  std::size_t batchBytes = GroupsWithin(BATCH_TARGET_BYTES, recordBits) * 2 * recordBits;
  RecordSource first(args[3], batchBytes);
  RecordSource second(args[4], batchBytes);
  bool opened = true;
  for (RecordSource* source : {&first, &second}) {
    if (!source->Open()) {
      Report(MSG_RECORD_OPEN, {source->path});
      opened = false;
    }
  }
  if (!opened) return CHECK_TROUBLE;

  RecordDiff diff(plan, first, second);
  std::uint64_t firstRecords = 0;
  std::uint64_t secondRecords = 0;
  // A record width of 0 reads no byte, as the dump reads none: such files hold no record.
  while (recordBits > 0) {
    first.Next();
    second.Next();
    if (first.bytes() == 0 && second.bytes() == 0) break;
    std::uint64_t a = RecordsIn(first.bytes(), recordBits);
    std::uint64_t b = RecordsIn(second.bytes(), recordBits);
    std::uint64_t common = std::min(a, b);
    if (common > 0) diff.CompareBatch(firstRecords, common);
    firstRecords += a;
    secondRecords += b;
  }
  bool trouble = false;
  for (RecordSource* source : {&first, &second}) {
    if (source->failed()) {
      Report(MSG_RECORD_READ, {source->path});
      trouble = true;
    }
  }
  if (trouble) return CHECK_TROUBLE;
  std::uint64_t compared = std::min(firstRecords, secondRecords);
  if (firstRecords != secondRecords) {
    const RecordSource& longer = firstRecords > secondRecords ? first : second;
    std::uint64_t total = std::max(firstRecords, secondRecords);
    Report(MSG_DIFF_ONLY_HERE,
           {longer.path, CountText(compared + 1), CountText(total - compared), CountText(total)});
  }
  Report(MSG_DIFF_SUMMARY, {first.path, second.path, CountText(compared),
                            CountText(diff.recordsDiffering), CountText(diff.fieldsDiffering)});
  bool same = diff.fieldsDiffering == 0 && firstRecords == secondRecords;
  return same ? CHECK_CLEAN : CHECK_FINDINGS;
}

}  // namespace velk
