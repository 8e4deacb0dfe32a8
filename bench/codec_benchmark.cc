// Google Benchmark of the per-record work of the dump and the import: fields extracted, records
// printed as text by the dump's record printer, lines split by the field scanner, parsed and
// fields inserted.  Every benchmark counts records, so the report shows the time per record;
// the data are records of the benchmark's big section (15 fields in 196 bits, see
// make_dataset.cc).  Last, text lines of 16 to 256 MiB, read by the import and by the layout
// reader, whose time per byte must not grow with the length.
//
//   velk_codec_benchmark [--benchmark_filter=REGEX]

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "commands/field_scanner.h"
#include "commands/import_command.h"
#include "commands/line_packer.h"
#include "commands/record_printer.h"
#include "layout/cell_table.h"
#include "record/decimal.h"
#include "record/descriptor.h"
#include "record/field_codec.h"
#include "record/field_plan.h"

namespace velk {
namespace {

constexpr std::size_t RECORDS = 4096;  // 16 groups; about 100 KB, so the data stay in cache
constexpr std::uint8_t IMPORT_FLAGS = SCAN_LF | SCAN_TAB | SCAN_COMMA | SCAN_KEEP_BLANKS;

struct Records {
  RecordDescriptor descriptor{};
  std::vector<PlannedField> fields;  // as the dump and the import plan them
  std::size_t recordBits = 0;
  std::vector<std::uint8_t> stream;
  std::vector<std::string> lines;  // the text the dump prints for each record, read back
  std::string text;                // all of them as the dump writes them, with CR LF
};

// The records; with someShort, each integer has fewer significant bits one time in four (1 to
// its width, as many of each) and a signed one a random sign, as in the benchmark's data set, so
// that a field's values have every length in turn.  Without, they take the field's whole range,
// nearly all of them as long as the field allows.
Records MakeSection(bool someShort) {
  Records r;
  const int codes[] = {7, -13, 17, 64 + 4, 1, -20, 9, -32, -5, 64 + 2, 11, -16, 3, 10, 4};
  SetRecordBits(r.descriptor, 196);
  for (std::size_t i = 0; i < std::size(codes); ++i) {
    r.descriptor[2 + i] = static_cast<std::uint8_t>(codes[i]);
  }
  FieldPlan plan(r.descriptor);
  r.fields = plan.fields();
  r.recordBits = plan.recordBits();
  r.stream.assign(RECORDS * r.recordBits / 8 + STREAM_PADDING_BYTES, 0);
  std::mt19937_64 random(20021104);
  for (std::size_t rec = 0; rec < RECORDS; ++rec) {
    std::string line;
    for (const PlannedField& field : r.fields) {
      std::size_t bitPos = rec * r.recordBits + field.bitOffset;
      if (!line.empty()) line += '\t';
      if (field.kind == FieldKind::CHAR) {
        std::string text(random() % static_cast<unsigned>(field.bytes + 1), 'x');
        for (char& c : text) c = static_cast<char>('a' + random() % 26);
        WriteCharBits(bitPos, r.stream.data(), field.bytes, text);
        line += text;
      } else {
        std::uint64_t value = random();
        if (someShort && random() % 4 == 0) {
          int bits = 1 + static_cast<int>(random() % static_cast<unsigned>(field.bits));
          value &= (std::uint64_t{1} << bits) - 1;
          if (field.kind == FieldKind::SIGNED && random() % 2 == 0) value = 0 - value;
        }
        InsertBits(bitPos, r.stream.data(), field.code, value);
        char digits[MAX_DECIMAL_CHARS];
        line.append(digits,
                    FormatDecimal(ExtractBits(bitPos, r.stream.data(), field.reading), digits));
      }
    }
    r.lines.push_back(line + "\n");
    r.text += line + "\r\n";
  }
  return r;
}

const Records& BigSection() {
  static const Records records = MakeSection(false);
  return records;
}

// Made before main, so that a benchmark's own time and instruction count hold no set-up: under
// callgrind --toggle-collect='*BM_NAME*' with --benchmark_min_time=0 (one iteration), the count
// divided by RECORDS is the instructions per record.
const Records& SECTION = BigSection();
const Records SOME_SHORT = MakeSection(true);

// Reading every field of every record, the dump's extraction without its text.
void BM_ExtractRecord(benchmark::State& state) {
  const Records& r = SECTION;
  for (auto _ : state) {
    std::int64_t sum = 0;
    char text[64];
    for (std::size_t rec = 0; rec < RECORDS; ++rec) {
      std::size_t start = rec * r.recordBits;
      for (const PlannedField& field : r.fields) {
        std::size_t bitPos = start + field.bitOffset;
        if (field.kind == FieldKind::CHAR) {
          sum +=
              static_cast<std::int64_t>(ReadCharBits(bitPos, r.stream.data(), field.bytes, text));
        } else {
          sum += ExtractBits(bitPos, r.stream.data(), field.reading);
        }
      }
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * RECORDS));
}
BENCHMARK(BM_ExtractRecord);

// True when the record printer prints the records of r as their lines with each of its loops;
// worked out before main, so that it is no part of the benchmark's count.
bool PrinterMatches(const Records& r) {
  std::string expected;
  for (const std::string& line : r.lines) {
    expected += line.substr(0, line.size() - 1) + "\r\n";
  }
  for (RecordPrinter::Loop loop :
       {RecordPrinter::Loop::ANY_PROCESSOR, RecordPrinter::Loop::BMI2, RecordPrinter::Loop::AVX2}) {
    const RecordPrinter printer(FieldPlan(r.descriptor), loop);
    std::vector<char> text(printer.TextRoom(RECORDS));
    char* end = printer.Print(r.stream.data(), RECORDS * r.recordBits, text.data());
    if (std::string(text.data(), end) != expected) return false;
  }
  return true;
}
const bool PRINTER_MATCHES = PrinterMatches(SECTION) && PrinterMatches(SOME_SHORT);

// Records as lines of text, as the dump prints them with loop: extraction and formatting.
void FormatRecords(benchmark::State& state, const Records& r, RecordPrinter::Loop loop) {
  const RecordPrinter printer(FieldPlan(r.descriptor), loop);
  // Not cleared, as the dump leaves its text room: only the lines' own bytes are written.
  std::unique_ptr<char[]> text(new char[printer.TextRoom(RECORDS)]);
  for (auto _ : state) {
    char* end = printer.Print(r.stream.data(), RECORDS * r.recordBits, text.get());
    benchmark::DoNotOptimize(end);
    benchmark::ClobberMemory();
  }
  if (!PRINTER_MATCHES) state.SkipWithError("the printed lines differ from the records' text");
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * RECORDS));
}
// The loop the dump runs on this processor, and the one built for every processor (the same
// where the processor lacks the BMI1 and BMI2 instructions).
void BM_FormatRecord(benchmark::State& state) {
  FormatRecords(state, SECTION, RecordPrinter::FastestLoop());
}
BENCHMARK(BM_FormatRecord);
void BM_FormatRecordAnyProcessor(benchmark::State& state) {
  FormatRecords(state, SECTION, RecordPrinter::Loop::ANY_PROCESSOR);
}
BENCHMARK(BM_FormatRecordAnyProcessor);
// The same with values of every length in turn, as the dump meets them in the data set: a branch
// on a value's length would be mispredicted often.
void BM_FormatShortAndLongRecord(benchmark::State& state) {
  FormatRecords(state, SOME_SHORT, RecordPrinter::FastestLoop());
}
BENCHMARK(BM_FormatShortAndLongRecord);
void BM_FormatShortAndLongRecordAnyProcessor(benchmark::State& state) {
  FormatRecords(state, SOME_SHORT, RecordPrinter::Loop::ANY_PROCESSOR);
}
BENCHMARK(BM_FormatShortAndLongRecordAnyProcessor);
// The loop of one record at a time, with BMI1 and BMI2, where the processor also has AVX2's lanes.
void BM_FormatShortAndLongRecordBmi2(benchmark::State& state) {
  FormatRecords(state, SOME_SHORT, RecordPrinter::Loop::BMI2);
}
BENCHMARK(BM_FormatShortAndLongRecordBmi2);

// The lines of the records as the import holds a block of them, with spare bytes after, and
// room for its stops: made before main, like the records.
struct TextBlock {
  std::vector<char> bytes;
  std::vector<std::uint64_t> stops;
  std::vector<std::uint32_t> ends;
  explicit TextBlock(const Records& r) : bytes(r.text.begin(), r.text.end()) {
    bytes.resize(bytes.size() + 64);
    stops.resize(2 * (r.text.size() / 64 + 1));
  }
};
TextBlock BLOCK(SECTION);

// Finding the bytes where fields and lines may end, the first step of the import's scan, with
// each search this processor runs: its argument is the search's place in StopSearchesHere(),
// PORTABLE first; the last is the one the import uses.
void BM_FindStops(benchmark::State& state) {
  const Records& r = SECTION;
  std::vector<StopSearch> searches = StopSearchesHere();
  auto which = static_cast<std::size_t>(state.range(0));
  if (which >= searches.size()) {
    state.SkipWithError("this processor has no such search");
    return;
  }
  StopSearch used = UseStopSearch(searches[which]);
  for (auto _ : state) {
    FindStops(BLOCK.bytes.data(), r.text.size(), BLOCK.stops.data());
    benchmark::DoNotOptimize(BLOCK.stops.data());
    benchmark::ClobberMemory();
  }
  UseStopSearch(used);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * RECORDS));
}
BENCHMARK(BM_FindStops)->Arg(0)->Arg(1)->Arg(2);

// Splitting lines into fields, as the import does before it parses them: the stops found, then
// each line split.
void BM_ScanRecord(benchmark::State& state) {
  const Records& r = SECTION;
  for (auto _ : state) {
    std::size_t total = 0;
    BlockScanner scanner(BLOCK.bytes.data(), r.text.size(), &BLOCK.stops, &BLOCK.ends,
                         r.fields.size() + 1);
    for (std::size_t rec = 0; rec < RECORDS; ++rec) {
      scanner.SplitLine(r.fields.size(),
                        [&](std::size_t, std::string_view field) { total += field.size(); });
    }
    benchmark::DoNotOptimize(total);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * RECORDS));
}
BENCHMARK(BM_ScanRecord);

// The split the import takes first, of a plain line into its fields' ends: the stops found, then
// each line told plain and its ends taken from the window of stops.
void BM_SplitPlainRecord(benchmark::State& state) {
  const Records& r = SECTION;
  const std::size_t fieldCount = r.fields.size();
  for (auto _ : state) {
    std::size_t total = 0;
    BlockScanner scanner(BLOCK.bytes.data(), r.text.size(), &BLOCK.stops, &BLOCK.ends,
                         fieldCount + 1);
    for (std::size_t rec = 0; rec < RECORDS; ++rec) {
      const std::uint32_t* ends = scanner.SplitPlainLine(fieldCount);
      if (ends == nullptr) {
        state.SkipWithError("a line of the section is not plain");
        return;
      }
      total += ends[fieldCount - 1];
    }
    benchmark::DoNotOptimize(total);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * RECORDS));
}
BENCHMARK(BM_SplitPlainRecord);

// The same with the field scanner alone, a byte at a time, as lines with double quotes are split.
void BM_ScanFieldRecord(benchmark::State& state) {
  const Records& r = SECTION;
  for (auto _ : state) {
    std::size_t total = 0;
    int quoteState = 0;
    for (std::size_t rec = 0; rec < RECORDS; ++rec) {
      const char* cursor = r.lines[rec].c_str();
      for (std::size_t i = 0; i < r.fields.size(); ++i) {
        std::size_t start, length;
        cursor += ScanField(cursor, &start, &length, &quoteState, '#', IMPORT_FLAGS);
        total += length;
      }
    }
    benchmark::DoNotOptimize(total);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * RECORDS));
}
BENCHMARK(BM_ScanFieldRecord);

// Lines of text as records, packed a batch at a time by the import's own packer, with the loop
// the import runs here (four lines at a time in AVX2 lanes where the processor has them) or with
// the loop for every processor.
void ParseRecords(benchmark::State& state, PackLoop loop) {
  const Records& r = SECTION;
  PackLoop used = UsePackLoop(loop);
  const LinePacker packer(r.descriptor, r.stream.size());
  UsePackLoop(used);
  ImportBatch batch;
  batch.text = BLOCK.bytes;
  batch.textSize = r.text.size();
  batch.lines = RECORDS;
  for (auto _ : state) {
    packer.PackBatch(batch, 0);
    benchmark::ClobberMemory();
  }
  if (!std::equal(r.stream.begin(), r.stream.end() - STREAM_PADDING_BYTES, batch.records.get())) {
    state.SkipWithError("the packed records differ from the originals");
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * RECORDS));
}

void BM_ParseRecord(benchmark::State& state) { ParseRecords(state, PackLoopsHere().back()); }
BENCHMARK(BM_ParseRecord);

void BM_ParseRecordAnyProcessor(benchmark::State& state) {
  ParseRecords(state, PackLoop::PORTABLE);
}
BENCHMARK(BM_ParseRecordAnyProcessor);

// A file of one line of the benchmark's length in MiB, removed when the benchmark ends.
class LongLineFile {
 public:
  LongLineFile(const std::string& head, std::size_t mebibytes, const std::string& tail)
      : path((std::filesystem::temp_directory_path() / "velk-long-line.txt").string()) {
    std::string line = head + std::string(mebibytes * 1024 * 1024 - head.size() - tail.size(), 'x');
    line += tail;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file != nullptr) {
      std::fwrite(line.data(), 1, line.size(), file);
      std::fclose(file);
    }
    bytes = line.size();
  }
  ~LongLineFile() { std::filesystem::remove(path); }

  std::string path;
  std::size_t bytes;
};

// One text line of 16, 64 or 256 MiB packed into a record: the time a byte stays the same
// whatever the length, however long the line (the MB/s figure of the report).
void BM_ImportLongLine(benchmark::State& state) {
  LongLineFile text("1\t", static_cast<std::size_t>(state.range(0)), "\t2\r\n");
  RecordDescriptor descriptor = {};
  SetRecordBits(descriptor, 24);
  descriptor[2] = descriptor[3] = descriptor[4] = 8;
  for (auto _ : state) {
    std::FILE* records = std::tmpfile();
    if (records == nullptr ||
        PackTextFile(descriptor, text.path.c_str(), records) != PackResult::OK) {
      state.SkipWithError("the line could not be packed");
      break;
    }
    unsigned char packed[4] = {};
    std::rewind(records);
    if (std::fread(packed, 1, sizeof packed, records) != 3 || packed[0] != 1 || packed[1] != 0 ||
        packed[2] != 2) {
      state.SkipWithError("the line packed into other bytes");
    }
    std::fclose(records);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.bytes));
}
BENCHMARK(BM_ImportLongLine)->Arg(16)->Arg(64)->Arg(256)->Unit(benchmark::kMillisecond);

// The same for a layout file whose field row has a last cell of that length.
void BM_LayoutLongLine(benchmark::State& state) {
  LongLineFile layout("[A]\nINT 8 ", static_cast<std::size_t>(state.range(0)), "\r\n");
  for (auto _ : state) {
    CellTable table;
    table.Load(layout.path.c_str(), '#');
    if (table.rowCount() != 2 || table.row(1).size() != 3) state.SkipWithError("other rows");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * layout.bytes));
}
BENCHMARK(BM_LayoutLongLine)->Arg(16)->Arg(64)->Arg(256)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velk

BENCHMARK_MAIN();
