// What the export refuses before it runs a section: unusable arguments and layouts, outputs that
// would overwrite an input or someone else's file, and section names unfit for a command line.

#include <filesystem>
#include <iterator>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "commands/export_command.h"
#include "commands/export_test_support.h"
#include "gtest/gtest.h"
#include "layout/section_index.h"
#include "messages/messages.h"
#include "tests/test_support.h"

namespace velk {
namespace {

using testing::CapturedStdout;
using testing::Crlf;
using testing::ExpectRuns;
using testing::FileExists;
using testing::FilesIn;
using testing::ITEM_MAP_LAYOUT;
using testing::ReadBytes;
using testing::RecordedExport;
using testing::ScopedTempDir;
using testing::WriteBytes;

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

// Both would be dumped into one text file, the first section's text lost to the second's.
TEST(ExportCommand, SectionsOfOneNameRunNothing) {
  ScopedTempDir dir;
  WriteBytes("def.ini", "[ITEM]\nINT 8\n[MAP]\nINT 4\n[ITEM]\nCHAR 2\n");
  testing::MakeDirectory("out");
  WriteBytes("out/ITEM.txt", "old\r\n");
  CapturedStdout out;
  RecordedExport exporter;
  EXPECT_EQ(exporter.Export({"def.ini", "bin", "out", ".txt"}), EXPORT_FAILED);
  EXPECT_TRUE(exporter.runs.empty());
  EXPECT_EQ(out.text(), Crlf(ComposeMessage(MSG_SECTION_TWICE, {"def.ini", "ITEM", "2"})));
  EXPECT_EQ(FilesIn("out"), std::set<std::string>{"ITEM.txt"});
  EXPECT_EQ(ReadBytes("out/ITEM.txt"), "old\r\n");
  EXPECT_FALSE(FileExists("tmp.bin"));
}

TEST(ExportCommand, FewerThanFourArguments) {
  ScopedTempDir dir;
  WriteBytes("def.ini", ITEM_MAP_LAYOUT);
  CapturedStdout out;
  RecordedExport exporter;
  EXPECT_EQ(exporter.Export({"def.ini", "bin", "out"}), EXPORT_FAILED);
  EXPECT_TRUE(exporter.runs.empty());
  EXPECT_EQ(out.text(), Crlf(MSG_EXPORT_USAGE));
}

// "tmp.bin" already there is another export's, running in the same folder, or the user's: it is
// never written nor deleted, and nothing else is written either.
TEST(ExportCommand, ExistingDescriptorFileStopsBeforeAnythingIsWritten) {
  ScopedTempDir dir;
  WriteBytes("def.ini", ITEM_MAP_LAYOUT);
  testing::MakeDirectory("out");
  WriteBytes("out/ITEM.txt", "old");
  for (bool folder : {false, true}) {
    SCOPED_TRACE(folder);
    if (folder) {
      std::filesystem::remove("tmp.bin");
      testing::MakeDirectory("tmp.bin");
    } else {
      WriteBytes("tmp.bin", "someone else's");
    }
    CapturedStdout out;
    RecordedExport exporter;
    EXPECT_EQ(exporter.Export({"def.ini", "bin", "out", ".txt"}), EXPORT_FAILED);
    EXPECT_TRUE(exporter.runs.empty());
    EXPECT_EQ(out.text(), Crlf(ComposeMessage(MSG_DESCRIPTOR_FILE_EXISTS, {"tmp.bin"})));
    EXPECT_TRUE(FileExists("tmp.bin"));
    if (!folder) {
      EXPECT_EQ(ReadBytes("tmp.bin"), "someone else's");
    }
    EXPECT_EQ(FilesIn("out"), std::set<std::string>{"ITEM.txt"});
  }
}

// No output of the export may be the layout it reads: "tmp.bin" and the text files alike.
TEST(ExportCommand, NoOutputIsTheLayoutFile) {
  ScopedTempDir dir;
  struct {
    const char* layout;
    std::vector<const char*> args;
    std::string message;
  } cases[] = {
      {"tmp.bin",
       {"tmp.bin", "bin", "out", ".txt"},
       ComposeMessage(MSG_SAME_FILE, {"tmp.bin", "tmp.bin"})},
      {"def.ini",
       {"def.ini", "bin", "", ".ini"},
       ComposeMessage(MSG_SAME_FILE, {"def.ini", "def.ini"})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.layout);
    testing::MakeDirectory("out");
    WriteBytes(c.layout, "[def]\nINT 8\n");
    CapturedStdout out;
    RecordedExport exporter;
    EXPECT_EQ(exporter.Export(c.args), EXPORT_FAILED);
    EXPECT_TRUE(exporter.runs.empty());
    EXPECT_EQ(out.text(), Crlf(c.message));
    EXPECT_EQ(ReadBytes(c.layout), "[def]\nINT 8\n");
    std::filesystem::remove(c.layout);
  }
}

// The directories and the extension go into command lines between double quotes.
TEST(ExportCommand, PathsThatCannotBeQuotedRunNothing) {
  ScopedTempDir dir;
  WriteBytes("def.ini", "[ITEM]\nINT 8\n");
  for (std::vector<const char*> args :
       std::vector<std::vector<const char*>>{{"def.ini", "b\"in", "out", ".txt"},
                                             {"def.ini", "bin", "%TEMP%", ".txt"},
                                             {"def.ini", "bin", "out", ".t\nxt"}}) {
    CapturedStdout out;
    RecordedExport exporter;
    EXPECT_EQ(exporter.Export(args), EXPORT_FAILED);
    EXPECT_TRUE(exporter.runs.empty());
    std::string refused;
    for (int i = 1; i < 4; ++i) {
      if (std::string_view(args[i]).find_first_of("\"%\n") != std::string_view::npos) {
        refused = args[i];
      }
    }
    EXPECT_EQ(out.text(), Crlf(ComposeMessage(MSG_PATH_UNQUOTABLE, {refused})));
    EXPECT_FALSE(FileExists("tmp.bin"));
  }
}

TEST(ExportCommand, RefusedSectionNamesNeverReachACommandLine) {
  ScopedTempDir dir;
  testing::MakeDirectory("out");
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
      "[NUL]",
      "[com1.x]",
  };
  std::string layout = "[GOOD]\nINT 8\n";
  for (const char* header : hostile) layout += std::string(header) + "\nINT 8\n";
  WriteBytes("def.ini", layout);
  CapturedStdout out;
  RecordedExport exporter;
  EXPECT_EQ(exporter.Export({"def.ini", "bin", "out", ".txt"}), EXPORT_FAILED);
  const std::string good("\x08\x00\x08\x00", 4);
  ExpectRuns(exporter.runs,
             {
                 {"velk velk2csv tmp.bin \"bin\\GOOD.BIN\" > \"out\\GOOD.txt.velk-*.tmp\"\n", good},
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
