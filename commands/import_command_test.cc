#include "commands/import_command.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "commands/field_scanner.h"
#include "commands/line_packer.h"
#include "gtest/gtest.h"
#include "messages/messages.h"
#include "messages/reason.h"
#include "platform/path_bytes.h"
#include "record/decimal.h"
#include "record/field_codec.h"
#include "tests/test_support.h"

namespace velk {
namespace {

using testing::CapturedStdout;
using testing::Crlf;
using testing::FileExists;
using testing::MakeDirectory;
using testing::ReadBytes;
using testing::ScopedTempDir;
using testing::WriteBytes;

struct Imported {
  int status;
  std::string output;
};

// Each test in its own directory, with the text directory txt and the record directory bin.
class ImportCommandTest : public ::testing::Test {
 protected:
  ImportCommandTest() {
    MakeDirectory("txt");
    MakeDirectory("bin");
  }

  ScopedTempDir dir;
};

// Runs csv2vkd def.ini txt bin .BIN in the current directory.
Imported Import(const std::string& layout) {
  WriteBytes("def.ini", layout);
  CapturedStdout out;
  const char* args[] = {"csv2vkd", "def.ini", "txt", "bin", ".BIN", nullptr};
  int status = ImportCommand(5, args);
  return {status, out.text()};
}

// The records one section packs from text.  Requires: the directories of ImportCommandTest.
std::string Pack(const std::string& fields, const std::string& text) {
  WriteBytes("txt/S.CSV", text);
  Imported run = Import("[S]\n" + fields);
  EXPECT_EQ(run.status, IMPORT_OK) << run.output;
  EXPECT_EQ(run.output, "");
  return ReadBytes("bin/S.BIN");
}

std::vector<std::string> FilesIn(const std::string& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(ImportCommandTest, PacksLinesIntoRecords) {
  const std::string mixed = "INT 4\nINT -4\nCHAR 2\n";
  std::string line = "3\t-2\tAB\n";
  std::string sixteen, seventeen;
  for (int i = 0; i < 16; ++i) sixteen += line;
  seventeen = sixteen + line;
  std::string packed16;
  for (int i = 0; i < 16; ++i) packed16 += "\xe3\x41\x42";
  struct {
    const char* name;
    std::string fields;
    std::string text;
    std::string records;
  } cases[] = {
      {"low then high nibble", mixed, line, "\xe3\x41\x42"},
      {"sixteen lines", mixed, sixteen, packed16},
      {"seventeen lines", mixed, seventeen, packed16 + "\xe3\x41\x42"},
      {"no lines", mixed, "", ""},
      {"crlf and commas", mixed, "3,-2,AB\r\n", "\xe3\x41\x42"},
      {"byte order mark first", mixed,
       "\xEF\xBB\xBF"
       "3\t-2\tAB\n",
       "\xe3\x41\x42"},
      {"byte order mark later is text", "CHAR 3\n", "A\n\xEF\xBB\xBF\n",
       std::string("A\0\0\xEF\xBB\xBF", 6)},
      {"quoted comma is one field", "INT 8\nINT 8\nINT 8\n", "5,\"x,y\",7\n",
       std::string("\x05\x00\x07", 3)},
      {"comment empties the rest", "INT 8\nINT 8\nINT 8\n", "1\t#2\t3\n",
       std::string("\x01\x00\x00", 3)},
      {"empty first field", "INT 8\nINT 8\n", "\t5\n", std::string("\x00\x05", 2)},
      {"missing fields and extra fields", "INT 8\nCHAR 2\n", "9\n1\tA\t7\n",
       std::string("\x09\0\0\x01"
                   "A\0",
                   6)},
      {"empty and comment lines are records", "INT 8\n", "\n# note\n4\n",
       std::string("\x00\x00\x04", 3)},
      {"blanks kept in text, skipped in numbers", "INT 8\nCHAR 3\n", "  7\t A\n",
       std::string("\x07 A\0", 4)},
      {"text cut to the field", "CHAR 2\n", "ABCDEF\n", "AB"},
      {"values keep their low bits", "INT 4\nINT 4\n", "20\t-3\n", "\xd4"},
      {"unsigned 32 bits from -1", "INT 32\n", "-1\n", "\xff\xff\xff\xff"},
      {"63 bits", "INT 63\nINT 1\n", "9223372036854775807\t1\n",
       "\xff\xff\xff\xff\xff\xff\xff\xff"},
      {"signed 63 bits", "INT -63\nINT 1\n", "-4611686018427387904\t0\n",
       std::string("\0\0\0\0\0\0\0\x40", 8)},
      {"40 bits", "INT 40\n", "1099511627775\n", "\xff\xff\xff\xff\xff"},
      // The quote opened on the first line closes on the second, which is a record of its own.
      {"open quote runs on", "INT 8\nINT 8\n", "1\t\"2\n3\"\t4\n", "\x01\x02\x03\x04"},
      // 3 records of 3 bits: 1, 2 and 7 in 9 bits, then 7 bits of 0.
      {"last group rounded up", "INT 3\n", "1\n2\n7\n", "\xd1\x01"},
      {"no fields", "", "a\nb\n", ""},
  };
  for (StopSearch search : StopSearchesHere()) {
    for (PackLoop loop : PackLoopsHere()) {
      UseStopSearch(search);
      UsePackLoop(loop);
      for (const auto& c : cases) {
        EXPECT_EQ(Pack(c.fields, c.text), c.records)
            << c.name << ", search " << static_cast<int>(search) << ", loop "
            << static_cast<int>(loop);
      }
    }
  }
  UseStopSearch(StopSearchesHere().back());
  UsePackLoop(PackLoopsHere().back());
}

TEST_F(ImportCommandTest, ReadsLongLinesWhole) {
  std::string line = "1\t" + std::string(5000, ' ') + "2\n";
  EXPECT_EQ(Pack("INT 8\nINT 8\n", line), "\x01\x02");
  std::string text(5000, 'x');
  EXPECT_EQ(Pack("CHAR 63\nINT 8\n", text + "\t9\n"), std::string(63, 'x') + "\x09");
}

TEST_F(ImportCommandTest, ClearsTheBufferBetweenBatches) {
  // 65458 bits a record, so many records fill a write batch and the last record ends 2 bits into
  // its last byte; all-ones records before it must leave nothing in the other 6.
  std::string line = "-1";
  for (int i = 1; i < 1040; ++i) line += "\t-1";
  std::string text;
  for (int i = 0; i < 65; ++i) text += line + "\n";
  std::string records = Pack("INT[1039] 63\nINT 1\n", text);
  ASSERT_EQ(records.size(), (65u * 65458 + 7) / 8);
  EXPECT_EQ(records.back(), '\x03');
  EXPECT_EQ(records.find_first_not_of('\xff'), records.size() - 1);
}

// The records of text packed one line after another, the quote state carried along: what the
// import must give however it shares the lines out.
std::string PackLineByLine(const RecordDescriptor& descriptor, const std::string& text,
                           std::size_t lines) {
  std::size_t bits = static_cast<std::size_t>(RecordBits(descriptor));
  std::vector<std::uint8_t> stream((lines * bits + 7) / 8 + 64, 0);
  int quote = 0;
  std::size_t record = 0;
  for (std::size_t at = 0; at < text.size(); ++record) {
    std::size_t lf = text.find('\n', at);
    std::string line = text.substr(at, lf == std::string::npos ? std::string::npos : lf + 1 - at);
    at += line.size();
    if (line.size() >= 2 && line.compare(line.size() - 2, 2, "\r\n") == 0)
      line.erase(line.size() - 2, 1);
    const char* cursor = line.c_str();
    for (int f = 0; f < FieldCount(descriptor); ++f) {
      std::size_t start, length;
      std::size_t advance = ScanField(cursor, &start, &length, &quote, '#',
                                      SCAN_LF | SCAN_TAB | SCAN_COMMA | SCAN_KEEP_BLANKS);
      std::string field(cursor + start, length);
      cursor += advance;
      if (IsCharField(FieldCodeAt(descriptor, f))) {
        WriteCharField(f, record, stream.data(), descriptor, field);
      } else {
        WriteIntField(f, record, stream.data(), descriptor,
                      static_cast<std::int64_t>(ParseDecimal(field)));
      }
    }
  }
  EXPECT_EQ(record, lines);
  return std::string(stream.begin(),
                     stream.begin() + static_cast<std::ptrdiff_t>((lines * bits + 7) / 8));
}

TEST_F(ImportCommandTest, ManyBatchesPackAsOneRunOfLines) {
  // Enough lines for many batches, with quotes left open over many lines (tabs and line feeds
  // inside them are no separators) so that batches start inside quotes, and CR LF mixed with LF.
  std::mt19937 random(11);
  auto pick = [&](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
  };
  std::string text;
  const std::size_t lines = 40000;
  for (std::size_t i = 0; i < lines; ++i) {
    text += std::to_string(pick(-300, 300)) + "\t";
    text += std::string(static_cast<std::size_t>(pick(0, 4)), static_cast<char>('a' + pick(0, 25)));
    if (pick(0, 400) == 0) text += "\"";
    text += "\t" + std::to_string(pick(0, 1 << 20));
    if (pick(0, 5) == 0) text += "\t# extra";
    text += pick(0, 1) ? "\r\n" : "\n";
  }
  RecordDescriptor descriptor{};
  SetRecordBits(descriptor, 10 + 24 + 21);
  descriptor[2] = static_cast<std::uint8_t>(-10);
  descriptor[3] = CHAR_CODE_BASE + 3;
  descriptor[4] = 21;
  // Hundreds of kilobytes: no dump of both on failure.
  EXPECT_TRUE(Pack("INT -10\nCHAR 3\nINT 21\n", text) == PackLineByLine(descriptor, text, lines));
}

TEST_F(ImportCommandTest, ASectionWithoutTextLeavesItsRecordsAndTheOthersGoOn) {
  WriteBytes("txt/A.CSV", "1\n");
  WriteBytes("txt/C.CSV", "3\n");
  WriteBytes("bin/B.BIN", "previous records");
  Imported run = Import("[A]\nINT 8\n[B]\nINT 8\n[C]\nINT 8\n");
  EXPECT_EQ(run.status, IMPORT_FAILED);
  EXPECT_EQ(run.output,
            Crlf(ComposeMessage(MSG_TEXT_OPEN, {PathAsOpened("txt\\B.CSV"), REASON_NOT_FOUND})));
  EXPECT_EQ(ReadBytes("bin/A.BIN"), "\x01");
  EXPECT_EQ(ReadBytes("bin/B.BIN"), "previous records");
  EXPECT_EQ(ReadBytes("bin/C.BIN"), "\x03");
  EXPECT_EQ(FilesIn("bin"), (std::vector<std::string>{"A.BIN", "B.BIN", "C.BIN"}));
}

TEST_F(ImportCommandTest, ARecordFileThatCannotBeWrittenIsReported) {
  MakeDirectory("bin/B.BIN");  // a directory where the record file would go
  WriteBytes("txt/A.CSV", "1\n");
  WriteBytes("txt/B.CSV", "2\n");
  Imported run = Import("[A]\nINT 8\n[B]\nINT 8\n");
  EXPECT_EQ(run.status, IMPORT_FAILED);
  EXPECT_EQ(run.output, Crlf(ComposeMessage(MSG_RECORD_NOT_A_FILE, {PathAsOpened("bin\\B.BIN")})));
  EXPECT_EQ(ReadBytes("bin/A.BIN"), "\x01");
  EXPECT_EQ(FilesIn("bin"), (std::vector<std::string>{"A.BIN", "B.BIN"}));

  std::filesystem::remove_all("bin");
  run = Import("[A]\nINT 8\n");
  EXPECT_EQ(run.status, IMPORT_FAILED);
  EXPECT_EQ(run.output,
            Crlf(ComposeMessage(MSG_RECORD_WRITE, {PathAsOpened("bin\\A.BIN"), REASON_NOT_FOUND})));
}

TEST_F(ImportCommandTest, AFailedWriteLeavesThePreviousRecordsAndNoTemporary) {
  std::string text;
  for (int i = 0; i < 3000; ++i) text += "7\n";
  WriteBytes("txt/A.CSV", text);
  WriteBytes("bin/A.BIN", "old A");
  Imported run{};
  {
    testing::ScopedFileSizeLimit disk(1000);
    if (!disk.active()) GTEST_SKIP() << "no file size limit here";
    run = Import("[A]\nINT 8\n");
  }
  EXPECT_EQ(run.status, IMPORT_FAILED);
  // Past the size limit a write fails as too large for a file.
  EXPECT_EQ(run.output, Crlf(ComposeMessage(MSG_RECORD_WRITE, {PathAsOpened("bin\\A.BIN"),
                                                               ReasonText(SystemErrorOf(EFBIG))})));
  EXPECT_EQ(ReadBytes("bin/A.BIN"), "old A");
  EXPECT_EQ(FilesIn("bin"), std::vector<std::string>{"A.BIN"});
}

// A text cut while it is packed (saved over in place, say) would give records of neither its old
// lines nor its new ones.  The records go into a pipe that is read only once the text is cut, so
// the packing waits with its first records written and most of the text not read yet.
TEST_F(ImportCommandTest, ATextCutWhileItIsPackedFails) {
  std::string text;
  for (int i = 0; i < (2 << 20); ++i) text += "7\n";
  WriteBytes("txt/A.CSV", text);
  int ends[2];
  ASSERT_TRUE(testing::MakePipe(ends));
  std::FILE* records = fdopen(ends[1], "wb");
  ASSERT_NE(records, nullptr);
  RecordDescriptor descriptor{};
  SetRecordBits(descriptor, 8);
  descriptor[2] = 8;
  SystemError why;
  PackResult result = PackResult::OK;
  std::thread packing([&] {
    result = PackTextFile(descriptor, "txt/A.CSV", records, &why);
    std::fclose(records);
  });
  std::FILE* reading = fdopen(ends[0], "rb");
  ASSERT_NE(reading, nullptr);
  std::setvbuf(reading, nullptr, _IONBF, 0);  // the first byte alone, then the text is cut
  char bytes[65536];
  ASSERT_EQ(std::fread(bytes, 1, 1, reading), 1u);
  std::filesystem::resize_file("txt/A.CSV", 0);
  while (std::fread(bytes, 1, sizeof bytes, reading) > 0) {
  }
  packing.join();
  std::fclose(reading);
  EXPECT_EQ(result, PackResult::TEXT_UNREADABLE);
  EXPECT_EQ(why.kind, SystemErrorKind::CUT_WHILE_READ);
}

// Two sections of one name would be packed into one record file from one text file, the last by
// its own layout.
TEST_F(ImportCommandTest, LayoutProblemsStopBeforeAnyFileIsWritten) {
  WriteBytes("txt/A.CSV", "1\n");
  WriteBytes("txt/B.CSV", "2\n");
  struct {
    const char* layout;
    std::string message;
  } cases[] = {
      {"[A]\nINT 8\n[B]\nINT 0\n",
       ComposeMessage(MSG_LAYOUT_WIDTH_RANGE, {"def.ini", "4", "[B]", "0"})},
      {"[A]\nINT 8\n[B]\nINT 8\n[A]\nINT 4\n",
       ComposeMessage(MSG_SECTION_TWICE, {"def.ini", "A", "2"})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.layout);
    WriteBytes("bin/A.BIN", "old A");
    Imported run = Import(c.layout);
    EXPECT_EQ(run.status, IMPORT_FAILED);
    EXPECT_EQ(run.output, Crlf(c.message));
    EXPECT_EQ(ReadBytes("bin/A.BIN"), "old A");
    EXPECT_EQ(FilesIn("bin"), std::vector<std::string>{"A.BIN"});
  }
}

TEST_F(ImportCommandTest, RefusedNamesAreSkipped) {
  WriteBytes("txt/A.CSV", "1\n");
  WriteBytes("x.CSV", "2\n");  // where txt\..\x.CSV would lead
  WriteBytes("txt/\x95\x5c.CSV", "3\n");
  Imported run = Import("[A]\nINT 8\n[..\\x]\nINT 8\n[\x95\x5c]\nINT 8\n");
  EXPECT_EQ(run.status, IMPORT_FAILED);
  EXPECT_EQ(run.output,
            Crlf(ComposeMessage(MSG_SECTION_NAME_REFUSED, {"def.ini", "3", "[..\\x]"})));
  EXPECT_EQ(ReadBytes("bin/A.BIN"), "\x01");
  EXPECT_EQ(ReadBytes("bin/\x95\x5c.BIN"), "\x03");
  EXPECT_FALSE(FileExists("x.BIN"));
}

TEST(ImportCommand, ArgumentAndLayoutFileFailures) {
  ScopedTempDir dir;
  CapturedStdout out;
  const char* three[] = {"csv2vkd", "def.ini", "txt", "bin", nullptr};
  EXPECT_EQ(ImportCommand(4, three), IMPORT_FAILED);
  const char* missing[] = {"csv2vkd", "none.ini", "txt", "bin", ".BIN", nullptr};
  EXPECT_EQ(ImportCommand(5, missing), IMPORT_FAILED);
  WriteBytes("field-first.ini", "INT 8\n");
  const char* noSection[] = {"csv2vkd", "field-first.ini", "txt", "bin", ".BIN", nullptr};
  EXPECT_EQ(ImportCommand(5, noSection), IMPORT_FAILED);
  EXPECT_EQ(out.text(),
            Crlf(std::string(MSG_IMPORT_USAGE) + ComposeMessage(MSG_LAYOUT_OPEN, {"none.ini"}) +
                 ComposeMessage(MSG_LAYOUT_OPEN, {"field-first.ini"})));
}

}  // namespace
}  // namespace velk
