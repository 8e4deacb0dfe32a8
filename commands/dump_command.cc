#include "commands/dump_command.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "commands/messages.h"
#include "platform/console.h"
#include "platform/files.h"
#include "record/decimal.h"
#include "record/descriptor.h"
#include "record/field_codec.h"

namespace velk {
namespace {

// Records are read many groups at a time so that big files take few reads, while memory stays
// the same whatever the file's size.
constexpr std::size_t READ_TARGET_BYTES = 512 * 1024;
constexpr std::size_t TEXT_FLUSH_BYTES = 64 * 1024;

struct FieldSlot {
  std::size_t bitOffset;
  FieldCode code;
};

// Reads up to DESCRIPTOR_BYTES of the file; a short file reads as if 0-filled after its bytes,
// so a missing terminator ends the field list there.
bool LoadDescriptor(const char* path, RecordDescriptor* descriptor) {
  std::FILE* file = OpenForReading(path);
  if (file == nullptr) return false;
  descriptor->fill(0);
  std::fread(descriptor->data(), 1, DESCRIPTOR_BYTES, file);
  std::fclose(file);
  return true;
}

class RecordPrinter {
 public:
  explicit RecordPrinter(const RecordDescriptor& descriptor) {
    std::vector<int> offsets = FieldBitOffsets(descriptor);
    std::size_t longestLine = 1;
    for (std::size_t i = 0; i < offsets.size(); ++i) {
      FieldCode code = FieldCodeAt(descriptor, static_cast<int>(i));
      slots.push_back({static_cast<std::size_t>(offsets[i]), code});
      longestLine += 1 + (IsCharField(code) ? static_cast<std::size_t>(code - CHAR_CODE_BASE)
                                            : static_cast<std::size_t>(MAX_DECIMAL_CHARS));
    }
    text.resize(TEXT_FLUSH_BYTES + longestLine);
  }

  void Print(const std::uint8_t* stream, std::size_t recordStart) {
    char* out = text.data() + used;
    for (std::size_t i = 0; i < slots.size(); ++i) {
      if (i > 0) *out++ = '\t';
      const FieldSlot& slot = slots[i];
      if (IsCharField(slot.code)) {
        int length = slot.code - CHAR_CODE_BASE;
        ReadCharBits(recordStart + slot.bitOffset, stream, length, out);
        out += std::strlen(out);
      } else {
        out = FormatDecimal(ExtractBits(recordStart + slot.bitOffset, stream, slot.code), out);
      }
    }
    *out++ = '\n';
    used = static_cast<std::size_t>(out - text.data());
    if (used >= TEXT_FLUSH_BYTES) Flush();
  }

  void Flush() {
    StdoutWrite(text.data(), used);
    used = 0;
  }

 private:
  std::vector<FieldSlot> slots;
  // Room for one more line than the flush threshold, so a line is always written whole; a CHAR
  // field is read straight into it, its terminator landing where the next byte goes.
  std::vector<char> text;
  std::size_t used = 0;
};

}  // namespace

int DumpCommand(int count, const char* const* args) {
  if (count != 3) return DUMP_WRONG_ARGUMENTS;
  RecordDescriptor descriptor;
  if (!LoadDescriptor(args[1], &descriptor)) {
    Report(MSG_DESCRIPTOR_OPEN, {args[1]});
    return DUMP_DESCRIPTOR_UNOPENED;
  }
  if (!HasValidFieldCodes(descriptor)) {
    Report(MSG_DESCRIPTOR_INVALID, {args[1]});
    return DUMP_DESCRIPTOR_INVALID;
  }
  std::FILE* records = OpenForReading(args[2]);
  if (records == nullptr) {
    Report(MSG_RECORD_OPEN, {args[2]});
    return DUMP_RECORDS_UNOPENED;
  }

  auto recordBits = static_cast<std::size_t>(RecordBits(descriptor));
  std::size_t groupBytes = 2 * recordBits;
  std::size_t groupsPerRead = groupBytes == 0 ? 1 : READ_TARGET_BYTES / groupBytes;
  if (groupsPerRead == 0) groupsPerRead = 1;
  std::size_t readBytes = groupsPerRead * groupBytes;
  std::vector<std::uint8_t> stream(readBytes + STREAM_PADDING_BYTES, 0);
  RecordPrinter printer(descriptor);

  int result = DUMP_OK;
  // A width of 0 asks for no bytes and so reads nothing: such a descriptor prints no line.
  while (readBytes > 0 && StdoutHealthy()) {
    std::size_t got = std::fread(stream.data(), 1, readBytes, records);
    if (got < readBytes) {
      if (std::ferror(records)) {
        result = DUMP_RECORDS_UNREADABLE;
        got = 0;
      }
      // The last record may be cut short: its missing bits read as 0, never as what an earlier
      // read left in the buffer.
      std::memset(stream.data() + got, 0, stream.size() - got);
    }
    std::size_t bits = 8 * got;
    for (std::size_t start = 0; start < bits; start += recordBits)
      printer.Print(stream.data(), start);
    if (got < readBytes) break;
  }
  printer.Flush();
  std::fclose(records);
  if (result == DUMP_RECORDS_UNREADABLE) Report(MSG_RECORD_READ, {args[2]});
  return result;
}

}  // namespace velk
