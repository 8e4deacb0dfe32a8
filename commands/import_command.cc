#include "commands/import_command.h"

#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "commands/field_scanner.h"
#include "commands/join_path.h"
#include "commands/messages.h"
#include "layout/section_index.h"
#include "platform/files.h"
#include "platform/text_reader.h"
#include "record/decimal.h"
#include "record/field_codec.h"

namespace velk {
namespace {

constexpr char TEXT_EXTENSION[] = ".CSV";
constexpr char COMMENT_CHAR = '#';
constexpr std::uint8_t IMPORT_SCAN_FLAGS = SCAN_LF | SCAN_TAB | SCAN_COMMA | SCAN_KEEP_BLANKS;
// Records are written many groups at a time so that big files take few writes.
constexpr std::size_t WRITE_TARGET_BYTES = 512 * 1024;

struct FieldSlot {
  std::size_t bitOffset;
  FieldCode code;
};

class RecordPacker {
 public:
  RecordPacker(const RecordDescriptor& descriptor, std::FILE* destination)
      : recordBits(static_cast<std::size_t>(RecordBits(descriptor))), output(destination) {
    std::vector<int> offsets = FieldBitOffsets(descriptor);
    std::size_t fieldBits = 0;
    for (std::size_t i = 0; i < offsets.size(); ++i) {
      FieldCode code = FieldCodeAt(descriptor, static_cast<int>(i));
      slots.push_back({static_cast<std::size_t>(offsets[i]), code});
      fieldBits = static_cast<std::size_t>(offsets[i] + FieldBits(code));
    }
    std::size_t groupBytes = 2 * recordBits;
    std::size_t groups = groupBytes == 0 ? 1 : WRITE_TARGET_BYTES / groupBytes;
    if (groups == 0) groups = 1;
    recordsPerBuffer = groups * RECORDS_PER_GROUP;
    // Fields that reach past the record's width (a descriptor that does not add up) spill into
    // room past the buffer's end instead of beyond it; that room is never written out.
    std::size_t spill = fieldBits > recordBits ? (fieldBits - recordBits) / 8 + 1 : 0;
    buffer.assign(groups * groupBytes + spill + STREAM_PADDING_BYTES, 0);
  }

  bool Pack(const char* line, int* quoteState) {
    std::size_t recordStart = records * recordBits;
    const char* cursor = line;
    for (const FieldSlot& slot : slots) {
      std::size_t start;
      std::size_t length;
      std::size_t advance =
          ScanField(cursor, &start, &length, quoteState, COMMENT_CHAR, IMPORT_SCAN_FLAGS);
      std::string_view text(cursor + start, length);
      cursor += advance;
      if (IsCharField(slot.code)) {
        WriteCharBits(recordStart + slot.bitOffset, buffer.data(), slot.code - CHAR_CODE_BASE,
                      text);
      } else {
        InsertBits(recordStart + slot.bitOffset, buffer.data(), slot.code, ParseDecimal(text));
      }
    }
    return ++records < recordsPerBuffer || Flush();
  }

  // Writes the records packed so far: ceil(n * B / 8) bytes, the bits after the last record 0
  // because the buffer is cleared for every batch.
  bool Flush() {
    std::size_t bytes = (records * recordBits + 7) / 8;
    bool written = std::fwrite(buffer.data(), 1, bytes, output) == bytes;
    std::memset(buffer.data(), 0, buffer.size());
    records = 0;
    return written;
  }

 private:
  std::size_t recordBits;
  std::FILE* output;
  std::vector<FieldSlot> slots;
  std::vector<std::uint8_t> buffer;
  std::size_t recordsPerBuffer;
  std::size_t records = 0;
};

bool ImportSection(const SectionIndex& index, const char* const* args) {
  RecordDescriptor descriptor;
  index.BuildDescriptor(descriptor);
  std::string name = index.SectionName(index.current);
  std::string textPath = JoinPath(args[2], name, TEXT_EXTENSION);
  std::string recordPath = JoinPath(args[3], name, args[4]);
  // "csv2vkd def.ini data data .CSV" would put the records in place of the text just read, and
  // the text is someone's edits.
  if (IsSameFile(recordPath.c_str(), textPath.c_str())) {
    Report(MSG_SAME_FILE, {recordPath, textPath});
    return false;
  }
  ReplacementFile records;
  if (!records.Open(recordPath.c_str())) {
    Report(MSG_RECORD_WRITE, {recordPath});
    return false;
  }
  switch (PackTextFile(descriptor, textPath.c_str(), records.stream())) {
    case PackResult::OK:
      break;
    case PackResult::TEXT_UNOPENED:
      Report(MSG_TEXT_OPEN, {textPath});
      return false;
    case PackResult::TEXT_UNREADABLE:
      Report(MSG_TEXT_READ, {textPath});
      return false;
    case PackResult::WRITE_FAILED:
      Report(MSG_RECORD_WRITE, {recordPath});
      return false;
  }
  if (!records.Commit()) {
    Report(MSG_RECORD_WRITE, {recordPath});
    return false;
  }
  return true;
}

}  // namespace

PackResult PackTextFile(const RecordDescriptor& descriptor, const char* textPath,
                        std::FILE* output) {
  TextReader text;
  if (!text.Open(textPath)) return PackResult::TEXT_UNOPENED;
  RecordPacker packer(descriptor, output);
  int quoteState = 0;  // for the whole file: an open quote carries over into the next lines
  std::string line;
  while (text.ReadLine(&line)) {
    if (!packer.Pack(line.c_str(), &quoteState)) return PackResult::WRITE_FAILED;
  }
  if (text.failed()) return PackResult::TEXT_UNREADABLE;
  return packer.Flush() ? PackResult::OK : PackResult::WRITE_FAILED;
}

int ImportCommand(int count, const char* const* args) {
  if (count < 5) {
    Report(MSG_IMPORT_USAGE);
    return IMPORT_FAILED;
  }
  std::unique_ptr<SectionIndex> index = LoadCheckedLayout(args[1]);
  if (index == nullptr) return IMPORT_FAILED;
  int status = IMPORT_OK;
  for (int s = 0; s < index->sectionCount(); ++s) {
    index->current = s;
    if (!CheckSectionName(*index, s, args[1]) || !ImportSection(*index, args)) {
      status = IMPORT_FAILED;
    }
  }
  return status;
}

}  // namespace velk
