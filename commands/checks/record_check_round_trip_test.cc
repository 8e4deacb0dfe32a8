// vkdcheck finds nothing exactly when a real export and import give back the record files byte
// for byte, and csvcheck passes the text of those that come back: random layouts and records,
// their CHAR fields full of the bytes the text format gives a meaning to, any number of records.

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "commands/checks/check_support.h"
#include "commands/checks/record_check_command.h"
#include "commands/checks/text_check_command.h"
#include "commands/dump_command.h"
#include "commands/import_command.h"
#include "gtest/gtest.h"
#include "layout/section_index.h"
#include "platform/text_fold.h"
#include "record/field_codec.h"
#include "tests/test_support.h"

namespace velk {
namespace {

using testing::CapturedStdout;
using testing::MakeDirectory;
using testing::ReadBytes;
using testing::ScopedTempDir;
using testing::WriteBytes;

class Maker {
 public:
  explicit Maker(std::uint32_t seed) : random(seed) {}

  int Between(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); }

  // Rows of a few fields; widths and their bits.
  std::string Layout(std::vector<int>* codes) {
    std::string rows;
    int fields = Between(0, 4);
    for (int i = 0; i < fields; ++i) {
      if (Between(0, 1) == 0) {
        int bytes = Between(0, 4);
        rows += "CHAR " + std::to_string(bytes) + "\n";
        codes->push_back(CHAR_CODE_BASE + bytes);
      } else {
        int width = Between(1, MAX_INT_BITS) * (Between(0, 1) == 0 ? 1 : -1);
        rows += "INT " + std::to_string(width) + "\n";
        codes->push_back(width);
      }
    }
    return rows;
  }

  // Records whose CHAR bytes are mostly plain, now and then one the text format means something
  // by; the file may end anywhere, inside a record too.
  std::string Records(const std::vector<int>& codes) {
    static const char SPECIAL[] = {'\t', ',', '\n', '\r', '"', '#', '\0', '\x1a', ' '};
    std::size_t recordBits = 0;
    for (int code : codes)
      recordBits += static_cast<std::size_t>(FieldBits(static_cast<FieldCode>(code)));
    std::size_t records = static_cast<std::size_t>(Between(0, 6));
    std::vector<std::uint8_t> stream((records * recordBits + 7) / 8 + 2 + STREAM_PADDING_BYTES, 0);
    std::size_t bit = 0;
    for (std::size_t r = 0; r < records; ++r) {
      for (int code : codes) {
        auto fieldCode = static_cast<FieldCode>(code);
        if (IsCharField(fieldCode)) {
          for (int m = 0; m < code - CHAR_CODE_BASE; ++m) {
            char byte = Between(0, 5) == 0 ? SPECIAL[Between(0, sizeof SPECIAL - 1)]
                                           : static_cast<char>(Between('a', 'z'));
            InsertBits(bit + 8 * static_cast<std::size_t>(m), stream.data(), 8,
                       static_cast<unsigned char>(byte));
          }
        } else {
          InsertBits(bit, stream.data(), code, random());
        }
        bit += static_cast<std::size_t>(FieldBits(fieldCode));
      }
    }
    // Now and then the text opens as a byte order mark does, which its readers skip.
    if (records > 0 && !codes.empty() && codes[0] >= CHAR_CODE_BASE + 3 && Between(0, 3) == 0) {
      for (int m = 0; m < 3; ++m) {
        InsertBits(8 * static_cast<std::size_t>(m), stream.data(), 8,
                   static_cast<unsigned char>(UTF8_BYTE_ORDER_MARK[m]));
      }
    }
    std::size_t bytes = (records * recordBits + 7) / 8;
    if (Between(0, 3) == 0) bytes += static_cast<std::size_t>(Between(0, 2));  // a cut-short record
    return std::string(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(bytes));
  }

 private:
  std::mt19937_64 random;
};

// Dumps bin\S.BIN to txt\S.CSV and imports it into out\S.BIN, as the export and the import do.
std::string RoundTrip() {
  SectionIndex index("def.ini");
  RecordDescriptor descriptor;
  int length = index.BuildDescriptor(descriptor);
  WriteBytes("tmp.bin", std::string(descriptor.begin(), descriptor.begin() + length));
  {
    CapturedStdout text;
    const char* args[] = {"velk2csv", "tmp.bin", "bin\\S.BIN", nullptr};
    EXPECT_EQ(DumpCommand(3, args), DUMP_OK);
    WriteBytes("txt/S.CSV", text.text());
  }
  CapturedStdout messages;
  const char* args[] = {"csv2vkd", "def.ini", "txt", "out", ".BIN", nullptr};
  EXPECT_EQ(ImportCommand(5, args), IMPORT_OK) << messages.text();
  return ReadBytes("out/S.BIN");
}

TEST(RecordCheckRoundTrip, FindsSomethingExactlyWhenTheRoundTripChangesTheFile) {
  int lossy = 0;
  int kept = 0;
  for (std::uint32_t seed = 0; seed < 400; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    ScopedTempDir dir;
    MakeDirectory("bin");
    MakeDirectory("txt");
    MakeDirectory("out");
    Maker maker(seed);
    std::vector<int> codes;
    WriteBytes("def.ini", "[S]\n" + maker.Layout(&codes));
    std::string records = maker.Records(codes);
    WriteBytes("bin/S.BIN", records);
    testing::HandlerRun check =
        testing::RunHandler(RecordCheckCommand, "vkdcheck", {"def.ini", "bin", ".BIN"});
    ASSERT_NE(check.status, CHECK_TROUBLE) << check.output;
    bool same = RoundTrip() == records;
    EXPECT_EQ(check.status == CHECK_CLEAN, same) << check.output;
    // Text that packs back into its records exactly is what csvcheck must pass as it stands.
    if (same) {
      testing::HandlerRun text =
          testing::RunHandler(TextCheckCommand, "csvcheck", {"def.ini", "txt", ".CSV"});
      EXPECT_EQ(text.status, CHECK_CLEAN) << text.output;
    }
    (same ? kept : lossy)++;
  }
  // Both outcomes are common, or the comparison would say little.
  EXPECT_GT(lossy, 50);
  EXPECT_GT(kept, 50);
}

}  // namespace
}  // namespace velk
