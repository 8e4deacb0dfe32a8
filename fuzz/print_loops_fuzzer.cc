// Every loop of the record printer, and its portable twin, against the field readers, on any
// descriptor and any record bytes: each must print the same lines byte for byte.  The dump's own
// target runs only the loop this processor runs fastest, and checks line counts, not bytes.
//
// Input: a field count, one field code a field (CHAR up to 63 bytes), a byte that may leave bits
// unused after the fields, then the record bytes.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "commands/record_printer.h"
#include "commands/record_printer_portable.h"
#include "fuzz/fuzz_support.h"
#include "record/descriptor.h"
#include "record/field_codec.h"
#include "record/field_plan.h"
#include "tests/printed_lines.h"

namespace velk {
namespace {

constexpr std::size_t MAX_FIELDS = 16;
// Enough records for every bit offset a record can start at, few enough to stay quick.
constexpr std::size_t MAX_RECORDS = 200;

void CompareLoops(const std::uint8_t* data, std::size_t size) {
  fuzz::InputReader input(data, size);
  int bits;
  RecordDescriptor descriptor = fuzz::FieldsFrom(input, MAX_FIELDS, MAX_CHAR_BYTES, &bits);
  std::uint8_t unused = input.Byte();
  if (unused % 3 == 0) bits += unused % 7;
  if (bits == 0) return;  // no record to print
  SetRecordBits(descriptor, bits);
  if (!HasValidFieldCodes(descriptor)) return;
  const FieldPlan plan(descriptor);

  const std::size_t recordBits = plan.recordBits();
  std::string_view bytes = input.Rest();
  std::size_t records = std::min(8 * bytes.size() / recordBits, MAX_RECORDS);
  if (records == 0) return;
  // The fields of the last record may reach past its width, and the printer reads whole words.
  std::vector<std::uint8_t> stream(
      (records * recordBits + plan.fieldBits()) / 8 + 1 + 64 + STREAM_PADDING_BYTES, 0);
  std::copy_n(bytes.begin(), std::min(bytes.size(), stream.size()), stream.begin());
  const std::string want = testing::ReferenceLines(descriptor, stream.data(), records);

  // A printer given a loop this processor does not run takes the next one below.
  for (RecordPrinter::Loop loop :
       {RecordPrinter::Loop::ANY_PROCESSOR, RecordPrinter::Loop::BMI2, RecordPrinter::Loop::AVX2}) {
    RecordPrinter printer(plan, loop);
    std::vector<char> text(printer.TextRoom(records));
    char* end = printer.Print(stream.data(), records * recordBits, text.data());
    fuzz::Check(std::string(text.data(), end) == want, "a printer loop differs from the readers");
  }
  fuzz::Check(PrintPortably(plan, stream.data(), records * recordBits, records) == want,
              "the portable printer differs from the readers");
}

}  // namespace
}  // namespace velk

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  velk::CompareLoops(data, size);
  return 0;
}
