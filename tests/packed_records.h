// The records of lines in the two ways the tests and the fuzzers hold the import's packer to:
// as the field scanner makes them one line at a time, and as the packer makes them a batch at a
// time.  Header-only, so that the fuzz targets, built without the tests, take it too.

#ifndef VELK_TESTS_PACKED_RECORDS_H_
#define VELK_TESTS_PACKED_RECORDS_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "commands/line_packer.h"
#include "commands/line_packing.h"
#include "record/descriptor.h"
#include "record/field_codec.h"
#include "record/field_plan.h"

namespace velk {
namespace testing {

// The records as the import has always made them: each line packed by the field scanner alone,
// in order, into one stream, a record's fields over whatever the one before it spilled; the bits
// after the last record 0.
inline std::vector<std::uint8_t> ScannedRecords(const FieldPlan& plan,
                                                const std::vector<std::string>& lines) {
  std::size_t recordBits = plan.recordBits();
  std::vector<std::uint8_t> stream(
      (lines.size() * recordBits + plan.fieldBits()) / 8 + 2 * STREAM_PADDING_BYTES, 0);
  int quote = 0;
  for (std::size_t r = 0; r < lines.size(); ++r) {
    std::string line = lines[r];
    if (line.size() >= 2 && line.compare(line.size() - 2, 2, "\r\n") == 0)
      line.replace(line.size() - 2, 2, "\n");
    PackLine(plan, line.c_str(), r * recordBits, stream.data(), &quote);
  }
  std::size_t bits = lines.size() * recordBits;
  stream.resize((bits + 7) / 8);
  if (bits % 8 != 0) stream.back() &= static_cast<std::uint8_t>((1u << (bits % 8)) - 1);
  return stream;
}

// The packer's records of the text's lines, with the plain lines parsed by loop.
inline std::vector<std::uint8_t> PackedRecords(const RecordDescriptor& descriptor, PackLoop loop,
                                               const std::string& text, std::size_t lines) {
  PackLoop previous = UsePackLoop(loop);
  LinePacker packer(descriptor, 64 * 1024);
  UsePackLoop(previous);
  ImportBatch batch;
  batch.text.assign(text.begin(), text.end());
  batch.text.resize(text.size() + 64, '7');
  batch.textSize = text.size();
  batch.lines = lines;
  packer.PackBatch(batch, 0);
  return std::vector<std::uint8_t>(batch.records.get(),
                                   batch.records.get() + packer.RecordBytes(batch));
}

}  // namespace testing
}  // namespace velk

#endif  // VELK_TESTS_PACKED_RECORDS_H_
