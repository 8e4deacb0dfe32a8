// The dump over any descriptor file and any record file.
//
// Input: a 16-bit little-endian length n, n bytes of descriptor file, the rest the record file.
// Besides surviving every input, the dump must give exactly one of its documented statuses, and
// for a descriptor of integers alone it must print one line per started record.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "commands/dump_command.h"
#include "fuzz/fuzz_support.h"
#include "record/descriptor.h"

namespace velk {
namespace {

// The dump reads at most this many descriptor bytes; longer inputs only slow the fuzzer.
constexpr std::size_t DESCRIPTOR_INPUT_LIMIT = DESCRIPTOR_BYTES + 16;
// About how many fields one input may have printed.
constexpr std::size_t FIELD_READ_LIMIT = 1 << 16;

std::size_t CountLines(const std::string& text) {
  std::size_t lines = 0;
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] == '\r' && text[i + 1] == '\n') ++lines;
  }
  return lines;
}

void DumpOne(const std::uint8_t* data, std::size_t size) {
  fuzz::InputReader input(data, size);
  std::size_t descriptorLength = std::min<std::size_t>(input.Word(), DESCRIPTOR_INPUT_LIMIT);
  std::string descriptorBytes(input.Bytes(descriptorLength));
  std::string_view records = input.Rest();

  // What the dump itself read: the file's first bytes, then zeros.
  RecordDescriptor descriptor{};
  std::copy_n(descriptorBytes.begin(), std::min(descriptorBytes.size(), DESCRIPTOR_BYTES),
              descriptor.begin());
  // Thousands of fields over thousands of records only slow the fuzzer down: what goes wrong
  // with many fields goes wrong with the first records already.
  auto fields = static_cast<std::size_t>(std::max(1, FieldCount(descriptor)));
  auto width = static_cast<std::size_t>(RecordBits(descriptor));
  records = records.substr(0, std::max<std::size_t>(1, FIELD_READ_LIMIT / fields) * width / 8 + 1);

  std::string descriptorPath = fuzz::WriteScratchFile("dump.vkd", descriptorBytes);
  std::string recordPath = fuzz::WriteScratchFile("dump.bin", records);
  const char* args[] = {"velk2csv", descriptorPath.c_str(), recordPath.c_str(), nullptr};

  fuzz::CapturedOutput output;
  int status = DumpCommand(3, args);
  fuzz::Check(status == DUMP_OK || status == DUMP_DESCRIPTOR_INVALID, "unexpected dump status");

  bool servable = descriptorBytes.size() >= 2 && HasValidFieldCodes(descriptor);
  fuzz::Check((status == DUMP_OK) == servable, "descriptor judged wrongly");
  if (status != DUMP_OK) return;

  bool onlyIntegers = true;
  for (int i = 0; i < FieldCount(descriptor); ++i) {
    if (IsCharField(FieldCodeAt(descriptor, i))) onlyIntegers = false;
  }
  // CHAR fields may hold line feeds of their own, so only integer records are counted.
  if (!onlyIntegers) return;
  std::size_t bits = 8 * records.size();
  std::size_t expected = width == 0 ? 0 : (bits + width - 1) / width;
  fuzz::Check(CountLines(output.text()) == expected, "not one line per started record");
}

}  // namespace
}  // namespace velk

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  velk::DumpOne(data, size);
  return 0;
}
