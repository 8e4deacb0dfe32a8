#include "commands/export_command.h"

#include <iterator>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "layout/section_index.h"
#include "messages/messages.h"
#include "platform/child_process.h"
#include "tests/test_support.h"

namespace velk {
namespace {

using testing::CapturedStdout;
using testing::Crlf;
using testing::FileExists;
using testing::ReadBytes;
using testing::ScopedTempDir;
using testing::WriteBytes;

constexpr char LAYOUT[] =
    "[ITEM]\n"
    "INT 8\n"
    "CHAR 2\n"
    "[MAP]\n"
    "INT -4\n"
    "INT[2] 6\n";
const std::string ITEM_DESCRIPTOR("\x18\x00\x08\x42\x00", 5);     // 24 bits: INT 8, CHAR 2
const std::string MAP_DESCRIPTOR("\x10\x00\xfc\x06\x06\x00", 6);  // 16 bits: INT -4, 2 x INT 6

struct Run {
  std::string line;
  std::string descriptor;  // what "tmp.bin" held when the line ran; "-" when there was none
};

// Records every command line the export runs instead of running it, with the descriptor file
// the line would have found, and answers each with the next of statuses (0 once they run out).
class RecordedExport {
 public:
  explicit RecordedExport(std::vector<int> statuses = {}) : answers(std::move(statuses)) {
    SetCommandRunnerForTesting([this](std::string_view line) {
      runs.push_back({std::string(line), FileExists("tmp.bin") ? ReadBytes("tmp.bin") : "-"});
      if (answers.empty()) return 0;
      int status = answers.front();
      answers.erase(answers.begin());
      return status;
    });
  }
  ~RecordedExport() { SetCommandRunnerForTesting(nullptr); }

  int Export(std::vector<const char*> args) {
    args.insert(args.begin(), "vkd2csv");
    args.push_back(nullptr);
    return ExportCommand(static_cast<int>(args.size()) - 1, args.data());
  }

  std::vector<Run> runs;

 private:
  std::vector<int> answers;
};

void ExpectRuns(const std::vector<Run>& actual, const std::vector<Run>& expected) {
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(actual[i].line, expected[i].line);
    EXPECT_EQ(actual[i].descriptor, expected[i].descriptor);
  }
}

TEST(ExportCommand, RunsOneDumpPerSectionThenDeletesTheDescriptor) {
  ScopedTempDir dir;
  WriteBytes("def.ini", LAYOUT);
  CapturedStdout out;
  RecordedExport exporter;
  EXPECT_EQ(exporter.Export({"def.ini", "bin", "out", ".txt"}), EXPORT_OK);
  ExpectRuns(exporter.runs,
             {
                 {"velk velk2csv tmp.bin \"bin\\ITEM.BIN\" > out\\ITEM.txt\n", ITEM_DESCRIPTOR},
                 {"velk velk2csv tmp.bin \"bin\\MAP.BIN\" > out\\MAP.txt\n", MAP_DESCRIPTOR},
                 {"del tmp.bin\n", MAP_DESCRIPTOR},
             });
  EXPECT_EQ(out.text(), "");
}

TEST(ExportCommand, DirectoriesEndingInABackslash) {
  ScopedTempDir dir;
  WriteBytes("def.ini", "[ITEM]\nINT 8\n");
  struct {
    const char* recordDirectory;
    const char* textDirectory;
    const char* extension;
    const char* line;
  } cases[] = {
      // The record path is joined with one backslash; the target always gets one more.
      {"bin\\", "out\\", ".txt", "velk velk2csv tmp.bin \"bin\\ITEM.BIN\" > out\\\\ITEM.txt\n"},
      {"C:\\data\\", "D:\\", ".CSV",
       "velk velk2csv tmp.bin \"C:\\data\\ITEM.BIN\" > D:\\\\ITEM.CSV\n"},
      // Empty directories name the current one, never the root.
      {"", "", ".CSV", "velk velk2csv tmp.bin \"ITEM.BIN\" > ITEM.CSV\n"},
      // A 0x5C that ends a double-byte character is no separator.
      {"\x95\x5c", "\x95\x5c", "",
       "velk velk2csv tmp.bin \"\x95\x5c\\ITEM.BIN\" > \x95\x5c\\ITEM\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    RecordedExport exporter;
    EXPECT_EQ(exporter.Export({"def.ini", c.recordDirectory, c.textDirectory, c.extension}),
              EXPORT_OK);
    ASSERT_EQ(exporter.runs.size(), 2u);
    EXPECT_EQ(exporter.runs[0].line, c.line);
  }
}

TEST(ExportCommand, LayoutThatCannotBeUsedRunsNothing) {
  ScopedTempDir dir;
  WriteBytes("fields-first.ini", "INT 8\n[ITEM]\nINT 8\n");
  WriteBytes("bad-width.ini", "[ITEM]\nINT 99\n");
  for (const char* layout : {"missing.ini", "fields-first.ini"}) {
    SCOPED_TRACE(layout);
    CapturedStdout out;
    RecordedExport exporter;
    EXPECT_EQ(exporter.Export({layout, "bin", "out", ".txt"}), EXPORT_FAILED);
    EXPECT_TRUE(exporter.runs.empty());
    EXPECT_EQ(out.text(), Crlf(ComposeMessage(MSG_LAYOUT_OPEN, {layout})));
  }
  CapturedStdout out;
  RecordedExport exporter;
  EXPECT_EQ(exporter.Export({"bad-width.ini", "bin", "out", ".txt"}), EXPORT_FAILED);
  EXPECT_TRUE(exporter.runs.empty());
  EXPECT_NE(out.text(), "");  // the layout check names the row
  EXPECT_FALSE(FileExists("tmp.bin"));
}

TEST(ExportCommand, FewerThanFourArguments) {
  ScopedTempDir dir;
  WriteBytes("def.ini", LAYOUT);
  CapturedStdout out;
  RecordedExport exporter;
  EXPECT_EQ(exporter.Export({"def.ini", "bin", "out"}), EXPORT_FAILED);
  EXPECT_TRUE(exporter.runs.empty());
  EXPECT_EQ(out.text(), Crlf(MSG_EXPORT_USAGE));
}

TEST(ExportCommand, FailedLineIsReportedAndTheOthersStillRun) {
  ScopedTempDir dir;
  WriteBytes("def.ini", LAYOUT);
  CapturedStdout out;
  RecordedExport exporter({3, 0, 0});
  EXPECT_EQ(exporter.Export({"def.ini", "bin", "out", ".txt"}), EXPORT_FAILED);
  ASSERT_EQ(exporter.runs.size(), 3u);
  EXPECT_EQ(exporter.runs[2].line, "del tmp.bin\n");
  EXPECT_EQ(out.text(),
            Crlf(ComposeMessage(MSG_COMMAND_FAILED,
                                {"velk velk2csv tmp.bin \"bin\\ITEM.BIN\" > out\\ITEM.txt"})));
}

TEST(ExportCommand, FailedDeleteFailsTheExport) {
  ScopedTempDir dir;
  WriteBytes("def.ini", "[ITEM]\nINT 8\n");
  CapturedStdout out;
  RecordedExport exporter({0, 1});
  EXPECT_EQ(exporter.Export({"def.ini", "bin", "out", ".txt"}), EXPORT_FAILED);
  EXPECT_EQ(out.text(), Crlf(ComposeMessage(MSG_COMMAND_FAILED, {"del tmp.bin"})));
}

TEST(ExportCommand, DescriptorFileThatCannotBeCreatedStopsAtOnce) {
  ScopedTempDir dir;
  WriteBytes("def.ini", LAYOUT);
  testing::MakeDirectory("tmp.bin");
  CapturedStdout out;
  RecordedExport exporter;
  EXPECT_EQ(exporter.Export({"def.ini", "bin", "out", ".txt"}), EXPORT_FAILED);
  EXPECT_TRUE(exporter.runs.empty());
  EXPECT_EQ(out.text(), Crlf(MSG_TEMP_OPEN));
}

TEST(ExportCommand, RefusedSectionNamesNeverReachACommandLine) {
  ScopedTempDir dir;
  // Each would leave the text directory, run a second command, or redirect elsewhere, were it
  // put into the line; the layout's quotes let blanks and line feeds into a header cell.
  const char* hostile[] = {
      "[..\\..\\evil]",
      "[/etc/passwd]",
      "[\\root]",
      "\"[x & del victim & y]\"",
      "\"[x > victim]\"",
      "\"[x\ndel victim]\"",
      "[a|del]",
      "[a<victim]",
      "[%PATH%]",
      "[a^&b]",
      "[C:x]",
      "[sub\\..\\..\\x]",
      "\"[.. ]\"",
  };
  std::string layout = "[GOOD]\nINT 8\n";
  for (const char* header : hostile) layout += std::string(header) + "\nINT 8\n";
  WriteBytes("def.ini", layout);
  CapturedStdout out;
  RecordedExport exporter;
  EXPECT_EQ(exporter.Export({"def.ini", "bin", "out", ".txt"}), EXPORT_FAILED);
  const std::string good("\x08\x00\x08\x00", 4);
  ExpectRuns(exporter.runs, {
                                {"velk velk2csv tmp.bin \"bin\\GOOD.BIN\" > out\\GOOD.txt\n", good},
                                {"del tmp.bin\n", good},
                            });
  SectionIndex index("def.ini");
  ASSERT_EQ(index.sectionCount(), static_cast<int>(std::size(hostile)) + 1);
  std::string refusals;
  for (int s = 1; s < index.sectionCount(); ++s) {
    refusals +=
        Crlf(ComposeMessage(MSG_SECTION_NAME_REFUSED,
                            {"def.ini", std::to_string(index.LineNumber(s, -1)), index.Header(s)}));
  }
  EXPECT_EQ(out.text(), refusals);
}

TEST(ExportCommand, NoSectionLeftRunsNothing) {
  ScopedTempDir dir;
  WriteBytes("def.ini", "[..]\nINT 8\n");
  CapturedStdout out;
  RecordedExport exporter;
  EXPECT_EQ(exporter.Export({"def.ini", "bin", "out", ".txt"}), EXPORT_FAILED);
  EXPECT_TRUE(exporter.runs.empty());
  EXPECT_FALSE(FileExists("tmp.bin"));
}

}  // namespace
}  // namespace velk
