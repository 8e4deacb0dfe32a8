// A data set dumped to text and imported again gives back its record files byte for byte, for
// random layouts of every field kind and width and random record files of whole records whose
// text fields keep clear of the bytes the text format gives a meaning to.

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "commands/dump_command.h"
#include "commands/field_scanner.h"
#include "commands/import_command.h"
#include "commands/line_packer.h"
#include "gtest/gtest.h"
#include "layout/layout_check.h"
#include "layout/section_index.h"
#include "record/field_codec.h"
#include "tests/test_support.h"

namespace velk {
namespace {

using testing::CapturedStdout;
using testing::MakeDirectory;
using testing::ReadBytes;
using testing::RunVelk;
using testing::ScopedTempDir;
using testing::WriteBytes;

struct Field {
  bool isChar;
  int width;  // CHAR: bytes; INT: bits, negative for signed
};

struct Section {
  std::string name;
  std::vector<Field> fields;
  std::string layoutRows;
};

class DataSetMaker {
 public:
  explicit DataSetMaker(std::uint32_t seed) : random(seed) {}

  int Between(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); }

  // Separators, comments and line ends vary, as people write layout files.
  std::string Row(const std::string& type, int width) {
    static const char* const SEPARATORS[] = {" ", "\t", ", ", "  \t"};
    std::string row = type + SEPARATORS[Between(0, 3)] + std::to_string(width);
    if (Between(0, 4) == 0) row += "  # note";
    row += Between(0, 3) == 0 ? "\r\n" : "\n";
    if (Between(0, 6) == 0) row += "\n# between\nSHORT 9\n";  // no field: ignored rows
    return row;
  }

  // The trial number picks one width of each kind, so that the first trials meet them all.
  Section MakeSection(const std::string& name, int trial) {
    Section section{name, {}, ""};
    auto addInt = [&](int width, int count) {
      for (int k = 0; k < count; ++k) section.fields.push_back({false, width});
    };
    int fixedInt = trial % MAX_INT_BITS + 1;
    bool haveWide = false;
    int rows = Between(0, 7);
    for (int row = 0; row < rows; ++row) {
      switch (Between(0, 4)) {
        case 0: {
          int bytes = row == 0 ? trial % (MAX_CHAR_BYTES + 1) : Between(0, MAX_CHAR_BYTES);
          section.fields.push_back({true, bytes});
          section.layoutRows += Row("CHAR", bytes);
          break;
        }
        case 1:
        case 2: {
          int width = row == 0 ? fixedInt : Between(1, MAX_INT_BITS);
          if (Between(0, 1) == 0) width = -width;
          addInt(width, 1);
          section.layoutRows += Row("INT", width);
          break;
        }
        case 3: {
          int width = Between(1, MAX_INT_BITS) * (Between(0, 1) == 0 ? 1 : -1);
          int count = Between(0, 5);
          addInt(width, count);
          section.layoutRows += Row("INT[" + std::to_string(count) + "]", width);
          break;
        }
        default: {
          // Now and then, once a section, a record of some ten thousand bits; the other rows
          // add at most 3500, which keeps the record within its 65535 bits.
          bool wide = !haveWide && Between(0, 9) == 0;
          haveWide = haveWide || wide;
          int count = wide ? Between(100, 900) : Between(0, 3);
          addInt(-MAX_INT_BITS, count);
          section.layoutRows += Row("INT[" + std::to_string(count), -MAX_INT_BITS);
          break;
        }
      }
    }
    return section;
  }

  // Text bytes the dump writes as they are and the import reads back as they were: no
  // separator, quote, line end or end-of-file byte, no comment character first, nothing after a
  // 0 byte.
  std::string CharText(int bytes) {
    int used = Between(0, bytes);
    std::string text;
    while (static_cast<int>(text.size()) < used) {
      auto byte = static_cast<char>(Between(1, 255));
      if (std::string("\t,\r\n\"\x1a").find(byte) != std::string::npos) continue;
      if (text.empty() && byte == '#') continue;
      text += byte;
    }
    return text;
  }

  // A record file of whole records: a number of records whose bits fill whole bytes.
  std::string Records(const std::vector<Field>& fields) {
    std::size_t recordBits = 0;
    for (const Field& f : fields) recordBits += static_cast<std::size_t>(FieldBitsOf(f));
    std::size_t step = 1;
    while ((step * recordBits) % 8 != 0) ++step;
    std::size_t count = step * static_cast<std::size_t>(Between(0, recordBits > 4000 ? 3 : 40));
    std::vector<std::uint8_t> stream(count * recordBits / 8 + STREAM_PADDING_BYTES, 0);
    std::size_t bit = 0;
    for (std::size_t r = 0; r < count; ++r) {
      for (const Field& f : fields) {
        if (f.isChar) {
          WriteCharBits(bit, stream.data(), f.width, CharText(f.width));
        } else {
          InsertBits(bit, stream.data(), f.width, random());
        }
        bit += static_cast<std::size_t>(FieldBitsOf(f));
      }
    }
    return std::string(stream.begin(), stream.end() - STREAM_PADDING_BYTES);
  }

 private:
  static int FieldBitsOf(const Field& f) {
    return f.isChar ? 8 * f.width : (f.width < 0 ? -f.width : f.width);
  }

  std::mt19937_64 random;
};

struct DataSet {
  std::vector<Section> sections;
  std::vector<std::string> records;
};

// Writes def.ini and bin\NAME.BIN for a few random sections.
DataSet MakeDataSet(std::uint32_t seed) {
  DataSetMaker maker(seed);
  DataSet set;
  std::string layout = "# random layout " + std::to_string(seed) + "\n";
  int sections = maker.Between(1, 3);
  MakeDirectory("bin");
  for (int s = 0; s < sections; ++s) {
    // Shift-JIS names too: 表 ends with 0x5C, ポ has 0x7C.
    static const char* const NAMES[] = {"ITEM", "\x95\x5c", "MAP_\x83\x7c"};
    std::string name = NAMES[s] + std::to_string(seed);
    Section section = maker.MakeSection(name, static_cast<int>(seed));
    layout += (maker.Between(0, 1) == 0 ? "[" + name + "]" : "\"[" + name + "]\"") + "\n";
    layout += section.layoutRows;
    set.records.push_back(maker.Records(section.fields));
    WriteBytes("bin/" + name + ".BIN", set.records.back());
    set.sections.push_back(std::move(section));
  }
  WriteBytes("def.ini", layout);
  return set;
}

// Dumps every section of def.ini from bin into txt\NAME.CSV, as the export does.
void DumpDataSet() {
  SectionIndex index("def.ini");
  ASSERT_TRUE(CheckLayout(index, "def.ini").empty());
  MakeDirectory("txt");
  for (int s = 0; s < index.sectionCount(); ++s) {
    index.current = s;
    RecordDescriptor descriptor;
    int length = index.BuildDescriptor(descriptor);
    WriteBytes("tmp.bin", std::string(descriptor.begin(), descriptor.begin() + length));
    std::string recordPath = "bin\\" + index.SectionName(s) + ".BIN";
    CapturedStdout text;
    const char* args[] = {"velk2csv", "tmp.bin", recordPath.c_str(), nullptr};
    ASSERT_EQ(DumpCommand(3, args), DUMP_OK);
    WriteBytes("txt/" + index.SectionName(s) + ".CSV", text.text());
  }
}

// The import runs with each way this processor has of finding the stops in its text.
TEST(RoundTrip, DumpThenImportGivesTheSameRecordBytes) {
  for (std::uint32_t seed = 0; seed < 300; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    ScopedTempDir dir;
    DataSet set = MakeDataSet(seed);
    DumpDataSet();
    MakeDirectory("out");
    for (StopSearch search : StopSearchesHere()) {
      for (PackLoop loop : PackLoopsHere()) {
        SCOPED_TRACE("stop search " + std::to_string(static_cast<int>(search)) + ", pack loop " +
                     std::to_string(static_cast<int>(loop)));
        UseStopSearch(search);
        UsePackLoop(loop);
        CapturedStdout messages;
        const char* args[] = {"csv2vkd", "def.ini", "txt", "out", ".BIN", nullptr};
        ASSERT_EQ(ImportCommand(5, args), IMPORT_OK) << messages.text();
        for (std::size_t s = 0; s < set.sections.size(); ++s) {
          ASSERT_EQ(ReadBytes("out/" + set.sections[s].name + ".BIN"), set.records[s])
              << set.sections[s].layoutRows;
        }
      }
    }
    UseStopSearch(StopSearchesHere().back());
    UsePackLoop(PackLoopsHere().back());
  }
}

// The same through the built program, whose import overwrites the record files in place.
TEST(RoundTrip, ThroughTheProgram) {
  for (std::uint32_t seed = 1000; seed < 1010; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    ScopedTempDir dir;
    DataSet set = MakeDataSet(seed);
    DumpDataSet();
    for (std::size_t s = 0; s < set.sections.size(); ++s) {
      WriteBytes("bin/" + set.sections[s].name + ".BIN", "to be replaced");
    }
    testing::RunResult run = RunVelk({"csv2vkd", "def.ini", "txt", "bin\\", ".BIN"});
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output, "");
    for (std::size_t s = 0; s < set.sections.size(); ++s) {
      EXPECT_EQ(ReadBytes("bin/" + set.sections[s].name + ".BIN"), set.records[s]);
    }
  }
}

// The example data set was made by a packer independent of velk: its layout compiles to its
// descriptor files, and its text packs into its record files.
TEST(RoundTrip, TheExamplesPackIntoTheirIndependentRecords) {
  ScopedTempDir dir;
  const std::string examples = std::string(VELK_SOURCE_DIR) + "/examples/";
  SectionIndex index((examples + "example.ini").c_str());
  ASSERT_EQ(index.sectionCount(), 3);
  for (int s = 0; s < index.sectionCount(); ++s) {
    index.current = s;
    RecordDescriptor descriptor;
    int length = index.BuildDescriptor(descriptor);
    std::string expected = ReadBytes(examples + "data/" + index.SectionName(s) + ".DSC");
    EXPECT_EQ(std::string(descriptor.begin(), descriptor.begin() + length), expected) << s;
  }
  MakeDirectory("out");
  testing::RunResult run =
      RunVelk({"csv2vkd", examples + "example.ini", examples + "expected", "out", ".BIN"});
  EXPECT_EQ(run.status, 0) << run.output;
  for (const char* section : {"ITEM", "MAP", "LOG"}) {
    std::string expected = ReadBytes(examples + "data/" + section + ".BIN");
    ASSERT_FALSE(expected.empty()) << section;
    EXPECT_EQ(ReadBytes(std::string("out/") + section + ".BIN"), expected) << section;
  }
}

}  // namespace
}  // namespace velk
