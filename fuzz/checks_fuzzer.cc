// The checks over any records and any text: vkdcheck's round trip of each record and csvcheck's
// reading of each line, for a layout of up to seven fields.
//
// Input: the number of fields (its low three bits), one code byte each (made valid: a code below
// -63 keeps its low six bits), then the bytes, checked once as a record file and once as a text
// file.
//
// Besides surviving every input: each finding lies inside what was checked, its record, field,
// line and column counted from 1 and no further than the records, fields and lines there are;
// and vkdcheck's loop that skips plain records finds exactly what the round trip of each finds.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "commands/checks/record_check_command.h"
#include "commands/checks/text_check_command.h"
#include "fuzz/fuzz_support.h"
#include "record/field_codec.h"
#include "record/field_plan.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  velk::fuzz::InputReader input(data, size);
  int fields = input.Byte() & 7;
  velk::RecordDescriptor descriptor{};
  int bits = 0;
  for (int i = 0; i < fields; ++i) {
    auto code = static_cast<velk::FieldCode>(input.Byte());
    if (code == 0) code = 1;  // a 0 would end the list early
    if (code < -velk::MAX_INT_BITS) code = static_cast<velk::FieldCode>(code & 63 ? code & 63 : 1);
    descriptor[2 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(code);
    bits += velk::FieldBits(code);
  }
  velk::SetRecordBits(descriptor, bits);  // as the compiler makes it: the fields' sum
  std::string bytes(input.Rest());

  const velk::FieldPlan plan(descriptor);
  const velk::RecordChecker* checker = nullptr;
  std::vector<std::string> found;
  auto shown = [](const velk::RecordFinding& f) {
    return std::to_string(f.record) + ":" + std::to_string(f.field) + ":" + f.reason + "|" + f.was +
           "|" + f.back;
  };
  velk::RecordChecker records(plan, [&](const velk::RecordFinding& f) {
    found.push_back(shown(f));
    if (f.field > 0) {
      // A field's finding comes while its record is checked, the last one counted.
      velk::fuzz::Check(f.record >= 1 && f.record == checker->records(),
                        "a finding outside its record");
      velk::fuzz::Check(f.field <= static_cast<std::size_t>(fields), "a finding past the fields");
    } else if (f.record > 0) {
      velk::fuzz::Check(f.record == checker->records(), "a cut-short record not the last");
    }
  });
  checker = &records;
  std::vector<std::uint8_t> stream(bytes.begin(), bytes.end());
  stream.resize(stream.size() + velk::STREAM_PADDING_BYTES, 0);
  records.Check(stream.data(), bytes.size());
  std::uint64_t checked = records.records();
  records.Finish(bytes.size());
  if (bits > 0 && !records.ended()) {
    velk::fuzz::Check(checked == (8 * bytes.size() + static_cast<std::size_t>(bits) - 1) /
                                     static_cast<std::size_t>(bits),
                      "records left unchecked");
  }
  std::vector<std::string> foundByEach;
  velk::RecordChecker each(
      plan, [&](const velk::RecordFinding& f) { foundByEach.push_back(shown(f)); },
      velk::RecordChecker::Loop::EVERY_RECORD);
  each.Check(stream.data(), bytes.size());
  each.Finish(bytes.size());
  velk::fuzz::Check(found == foundByEach && checked == each.records(),
                    "plain records skipped find other than the round trip of each");

  std::vector<std::size_t> lengths;
  velk::TextChecker text(descriptor, [&](const velk::TextFinding& f) {
    velk::fuzz::Check(f.line >= 1 && f.line <= lengths.size(), "a finding past the lines");
    velk::fuzz::Check(f.column >= 1 && f.column <= lengths[f.line - 1] + 1,
                      "a finding past its line");
  });
  for (std::size_t at = 0; at < bytes.size();) {
    std::size_t lf = bytes.find('\n', at);
    std::size_t end = lf == std::string::npos ? bytes.size() : lf + 1;
    lengths.push_back(end - at);
    text.CheckLine(bytes.substr(at, end - at));
    at = end;
  }
  text.Finish();
  return 0;
}
