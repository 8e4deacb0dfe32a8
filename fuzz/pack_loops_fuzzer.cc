// Every way the import packs a batch of lines, against the field scanner reading the lines one at
// a time: every stop search with every pack loop must give the scanner's records, bit for bit.
// The round trip only ever packs text the dump wrote, which is all plain lines; here the lines
// are anything, so the lanes' fallbacks, the window of field ends and its refills meet quotes,
// blanks, signs, long runs of digits, CRs and 0 bytes in any order.
//
// Input: a field count, one field code a field (CHAR up to 19 bytes, so that a line holds many
// fields), then the text, its bytes mapped so that most are digits and separators.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "commands/field_scanner.h"
#include "commands/line_packer.h"
#include "fuzz/fuzz_support.h"
#include "record/descriptor.h"
#include "record/field_codec.h"
#include "record/field_plan.h"
#include "tests/packed_records.h"

namespace velk {
namespace {

constexpr std::size_t MAX_FIELDS = 8;
constexpr int MAX_FUZZ_CHAR_BYTES = 19;

// Bytes of text from the input's: mostly digits, then separators and line ends, then the bytes
// that make a line other than plain; the top bytes give runs of digits and raw bytes.
std::string TextFrom(std::string_view bytes) {
  static const char MAPPED[] =
      "0123456789012345678901234567890123456789\t\t\t\t\t\t\t\t\n\n\n\n-a,\r\"# +";
  std::string text;
  for (char c : bytes) {
    auto b = static_cast<unsigned char>(c);
    if (b >= 0xF0) {
      text.append(b - 0xEF, '7');
    } else if (b >= 0xE0) {
      text += static_cast<char>(b == 0xE0 ? 0 : b);
    } else {
      text += MAPPED[b % (sizeof MAPPED - 1)];
    }
  }
  return text;
}

void CompareLoops(const std::uint8_t* data, std::size_t size) {
  fuzz::InputReader input(data, size);
  int bits;
  RecordDescriptor descriptor = fuzz::FieldsFrom(input, MAX_FIELDS, MAX_FUZZ_CHAR_BYTES, &bits);
  if (bits == 0) return;  // no record to pack
  SetRecordBits(descriptor, bits);
  if (!HasValidFieldCodes(descriptor)) return;
  const FieldPlan plan(descriptor);

  std::string text = TextFrom(input.Rest());
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t lf = text.find('\n', at);
    std::size_t next = lf == std::string::npos ? text.size() : lf + 1;
    lines.push_back(text.substr(at, next - at));
    at = next;
  }
  if (lines.empty()) return;
  if (lines.size() > LinePacker(descriptor, 64 * 1024).linesPerBatch()) return;
  const std::vector<std::uint8_t> want = testing::ScannedRecords(plan, lines);

  const StopSearch search = UseStopSearch(StopSearchesHere().back());
  for (StopSearch each : StopSearchesHere()) {
    UseStopSearch(each);
    for (PackLoop loop : PackLoopsHere()) {
      fuzz::Check(testing::PackedRecords(descriptor, loop, text, lines.size()) == want,
                  "a stop search and pack loop differ from the field scanner");
    }
  }
  UseStopSearch(search);
}

}  // namespace
}  // namespace velk

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  velk::CompareLoops(data, size);
  return 0;
}
