// A layout and record bytes derived from the input, dumped to text and imported back: the
// record file must come back byte for byte.
//
// Input: a field count, one byte per field (its kind and width), then the record bytes.  The
// records are cut to a whole number of bytes and records, and each CHAR field is made to meet
// the conditions under which text can carry it: none of tab, comma, CR, LF, '"' or 1A, no '#'
// as its first byte, nothing but 0 bytes after its first 0 byte, and the text's first bytes no
// byte order mark.  INT 0 ends a field list, so no layout row asks for it.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "commands/dump_command.h"
#include "commands/import_command.h"
#include "commands/line_packer.h"
#include "fuzz/fuzz_support.h"
#include "layout/section_index.h"
#include "platform/text_fold.h"
#include "record/descriptor.h"
#include "record/field_codec.h"

namespace velk {
namespace {

constexpr int MAX_FIELDS = 64;

struct Field {
  bool isChar;
  int width;  // bytes for CHAR, signed bits for INT
};

Field FieldFrom(std::uint8_t byte) {
  if (byte & 0x80) return {true, (byte & 0x7F) % (MAX_CHAR_BYTES + 1)};
  int bits = (byte & 0x3F) % MAX_INT_BITS + 1;
  return {false, byte & 0x40 ? -bits : bits};
}

char Carried(char c, bool first) {
  if (std::strchr("\t,\r\n\"\x1a", c) != nullptr && c != '\0') return 'x';
  if (first && c == '#') return 'y';
  return c;
}

void RoundTrip(const std::uint8_t* data, std::size_t size) {
  fuzz::InputReader input(data, size);
  std::vector<Field> fields;
  std::string layout = "[R]\n";
  std::size_t recordBits = 0;
  for (int n = input.Byte() % (MAX_FIELDS + 1); n > 0; --n) {
    Field field = FieldFrom(input.Byte());
    fields.push_back(field);
    layout += (field.isChar ? "CHAR " : "INT ") + std::to_string(field.width) + "\n";
    recordBits += field.isChar ? 8 * static_cast<std::size_t>(field.width)
                               : static_cast<std::size_t>(field.width < 0 ? -field.width : field.width);
  }
  if (recordBits == 0) return;  // no record to carry

  // Whole records that end on a byte boundary.
  std::string_view bytes = input.Rest();
  std::size_t records = 8 * bytes.size() / recordBits;
  while (records > 0 && records * recordBits % 8 != 0) --records;
  std::vector<std::uint8_t> stream(records * recordBits / 8 + STREAM_PADDING_BYTES, 0);
  std::memcpy(stream.data(), bytes.data(), records * recordBits / 8);

  std::size_t offset = 0;
  for (std::size_t r = 0; r < records; ++r) {
    for (const Field& field : fields) {
      if (field.isChar) {
        char text[MAX_CHAR_BYTES + 1] = {};
        ReadCharBits(offset, stream.data(), field.width, text);
        for (int m = 0; m < field.width && text[m] != '\0'; ++m) text[m] = Carried(text[m], m == 0);
        // Reading the text skips a byte order mark at its start.
        bool first = offset == 0;
        if (first && std::memcmp(text, UTF8_BYTE_ORDER_MARK, UTF8_BYTE_ORDER_MARK_BYTES) == 0) {
          text[0] = 'x';
        }
        WriteCharBits(offset, stream.data(), field.width,
                      std::string_view(text, static_cast<std::size_t>(field.width)));
        offset += 8 * static_cast<std::size_t>(field.width);
      } else {
        offset += static_cast<std::size_t>(field.width < 0 ? -field.width : field.width);
      }
    }
  }
  std::string original(reinterpret_cast<const char*>(stream.data()), records * recordBits / 8);

  // The descriptor as the layout compiles it, which the dump reads.
  std::string layoutPath = fuzz::WriteScratchFile("round.ini", layout);
  SectionIndex index(layoutPath.c_str());
  RecordDescriptor descriptor;
  int length = index.BuildDescriptor(descriptor);
  fuzz::Check(static_cast<std::size_t>(RecordBits(descriptor)) == recordBits % 65536,
              "the layout compiled to another width");
  std::string descriptorPath = fuzz::WriteScratchFile(
      "round.vkd",
      std::string_view(reinterpret_cast<const char*>(descriptor.data()), static_cast<std::size_t>(length)));
  std::string recordPath = fuzz::WriteScratchFile("R.BIN", original);

  std::string text;
  {
    fuzz::CapturedOutput output;
    const char* dumpArgs[] = {"velk2csv", descriptorPath.c_str(), recordPath.c_str(), nullptr};
    fuzz::Check(DumpCommand(3, dumpArgs) == DUMP_OK, "the dump failed");
    text = output.text();
  }
  fuzz::WriteScratchFile("R.CSV", text);

  // Each way the import has of parsing its lines gives the records back.
  for (PackLoop loop : PackLoopsHere()) {
    UsePackLoop(loop);
    std::remove((fuzz::ScratchDir() + "R.OUT").c_str());
    fuzz::CapturedOutput output;
    std::string dir = fuzz::ScratchDir();
    const char* importArgs[] = {"csv2vkd", layoutPath.c_str(), dir.c_str(), dir.c_str(), ".OUT",
                                nullptr};
    fuzz::Check(ImportCommand(5, importArgs) == IMPORT_OK, "the import failed");
    fuzz::Check(fuzz::ReadScratchFile("R.OUT") == original, "the round trip changed the records");
  }
}

}  // namespace
}  // namespace velk

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  velk::RoundTrip(data, size);
  return 0;
}
