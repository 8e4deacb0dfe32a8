// What the export runs for each section, and what becomes of the section's text file when its
// child succeeds or fails.

#include "commands/export_command.h"

#include <new>
#include <set>
#include <string>
#include <string_view>

#include "commands/export_test_support.h"
#include "gtest/gtest.h"
#include "messages/messages.h"
#include "messages/reason.h"
#include "platform/child_process.h"
#include "platform/files.h"
#include "platform/path_bytes.h"
#include "tests/failing_allocation.h"
#include "tests/test_support.h"

namespace velk {
namespace {

using testing::Answer;
using testing::CapturedStdout;
using testing::Crlf;
using testing::ExpectRuns;
using testing::FileExists;
using testing::FilesIn;
using testing::ITEM_DESCRIPTOR;
using testing::ITEM_MAP_LAYOUT;
using testing::MAP_DESCRIPTOR;
using testing::ReadBytes;
using testing::RecordedExport;
using testing::ScopedTempDir;
using testing::WriteBytes;

TEST(ExportCommand, RunsOneDumpPerSectionThenDeletesTheDescriptor) {
  ScopedTempDir dir;
  WriteBytes("def.ini", ITEM_MAP_LAYOUT);
  testing::MakeDirectory("out");
  WriteBytes("out/MAP.txt", "old");
  CapturedStdout out;
  RecordedExport exporter({{0, "item\r\n"}, {0, "map\r\n"}});
  EXPECT_EQ(exporter.Export({"def.ini", "bin", "out", ".txt"}), EXPORT_OK);
  ExpectRuns(exporter.runs,
             {
                 {"velk velk2csv tmp.bin \"bin\\ITEM.BIN\" > \"out\\ITEM.txt.velk-*.tmp\"\n",
                  ITEM_DESCRIPTOR},
                 {"velk velk2csv tmp.bin \"bin\\MAP.BIN\" > \"out\\MAP.txt.velk-*.tmp\"\n",
                  MAP_DESCRIPTOR},
                 {"del tmp.bin\n", MAP_DESCRIPTOR},
             });
  EXPECT_EQ(out.text(), "");
  // Each text file is what its child printed, put in place whole.
  EXPECT_EQ(FilesIn("out"), (std::set<std::string>{"ITEM.txt", "MAP.txt"}));
  EXPECT_EQ(ReadBytes("out/ITEM.txt"), "item\r\n");
  EXPECT_EQ(ReadBytes("out/MAP.txt"), "map\r\n");
  EXPECT_FALSE(FileExists("tmp.bin"));  // the stand-in's del deletes nothing; the export does
}

TEST(ExportCommand, DirectoriesEndingInABackslash) {
  ScopedTempDir dir;
  WriteBytes("def.ini", "[ITEM]\nINT 8\n");
  // A folder from the root, as a drive's root would be given ("D:\").
  const std::string root = dir.path() + "\\";
  struct {
    std::string recordDirectory;
    std::string textDirectory;
    std::string extension;
    std::string line;
  } cases[] = {
      // The record path is joined with one backslash; the target always gets one more.
      {"bin\\", "out\\", ".txt",
       "velk velk2csv tmp.bin \"bin\\ITEM.BIN\" > \"out\\\\ITEM.txt.velk-*.tmp\"\n"},
      {"C:\\data\\", root, ".CSV",
       "velk velk2csv tmp.bin \"C:\\data\\ITEM.BIN\" > \"" + root + "\\ITEM.CSV.velk-*.tmp\"\n"},
      // Empty directories name the current one, never the root.
      {"", "", ".CSV", "velk velk2csv tmp.bin \"ITEM.BIN\" > \"ITEM.CSV.velk-*.tmp\"\n"},
      // A 0x5C that ends a double-byte character is no separator.
      {"\x95\x5c", "\x95\x5c", "",
       "velk velk2csv tmp.bin \"\x95\x5c\\ITEM.BIN\" > \"\x95\x5c\\ITEM.velk-*.tmp\"\n"},
      // Blanks and the interpreter's other separators stay inside the quotes.
      {"a b;c", "x=y,z", ".t t",
       "velk velk2csv tmp.bin \"a b;c\\ITEM.BIN\" > \"x=y,z\\ITEM.t t.velk-*.tmp\"\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    if (!c.textDirectory.empty() && c.textDirectory != root) {
      testing::MakeDirectory(ToPosixPath(c.textDirectory));
    }
    RecordedExport exporter;
    EXPECT_EQ(exporter.Export({"def.ini", c.recordDirectory.c_str(), c.textDirectory.c_str(),
                               c.extension.c_str()}),
              EXPORT_OK);
    ASSERT_EQ(exporter.runs.size(), 2u);
    EXPECT_EQ(exporter.runs[0].line, c.line);
  }
}

// A section whose child failed keeps its text file as it was, and the message shows why.
TEST(ExportCommand, FailedSectionKeepsItsTextFileAndTheOthersStillRun) {
  ScopedTempDir dir;
  WriteBytes("def.ini", ITEM_MAP_LAYOUT);
  testing::MakeDirectory("out");
  struct {
    const char* name;
    Answer answer;
    std::string childMessage;  // the line shown after the export's own message
  } cases[] = {
      {"failed with a message",
       {3, "12\r\n34\r\n" + Crlf(MSG_RECORD_READ) + "\r\n"},
       Crlf(MSG_RECORD_READ)},
      {"failed silently", {1, ""}, ""},
      {"killed, its last record's text no message", {128 + 9, "1\t2\r\n3\t"}, ""},
      {"its output failed, its last record's text no message", {1, "1\t2\r\n"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes("out/ITEM.txt", "good old text\r\n");
    CapturedStdout out;
    RecordedExport exporter({c.answer, {0, "map\r\n"}});
    EXPECT_EQ(exporter.Export({"def.ini", "bin", "out", ".txt"}), EXPORT_FAILED);
    ASSERT_EQ(exporter.runs.size(), 3u);
    EXPECT_EQ(exporter.runs[2].line, "del tmp.bin\n");
    EXPECT_EQ(out.text(),
              Crlf(ComposeMessage(MSG_EXPORT_SECTION_FAILED,
                                  {PathAsOpened("bin\\ITEM.BIN"), PathAsOpened("out\\ITEM.txt"),
                                   std::to_string(c.answer.status)})) +
                  c.childMessage);
    EXPECT_EQ(ReadBytes("out/ITEM.txt"), "good old text\r\n");
    EXPECT_EQ(ReadBytes("out/MAP.txt"), "map\r\n");
    EXPECT_EQ(FilesIn("out"), (std::set<std::string>{"ITEM.txt", "MAP.txt"}));
    EXPECT_FALSE(FileExists("tmp.bin"));
  }
}

TEST(ExportCommand, MissingTextFolderRunsNothingForTheSection) {
  ScopedTempDir dir;
  WriteBytes("def.ini", "[ITEM]\nINT 8\n");
  CapturedStdout out;
  RecordedExport exporter;
  EXPECT_EQ(exporter.Export({"def.ini", "bin", "nodir", ".txt"}), EXPORT_FAILED);
  ExpectRuns(exporter.runs, {{"del tmp.bin\n", std::string("\x08\x00\x08\x00", 4)}});
  EXPECT_EQ(out.text(), Crlf(ComposeMessage(MSG_TEXT_CREATE,
                                            {PathAsOpened("nodir\\ITEM.txt"), REASON_NOT_FOUND})));
  EXPECT_FALSE(FileExists("nodir"));
  EXPECT_FALSE(FileExists("tmp.bin"));
}

TEST(ExportCommand, FailedDeleteFailsTheExport) {
  ScopedTempDir dir;
  WriteBytes("def.ini", "[ITEM]\nINT 8\n");
  testing::MakeDirectory("out");
  CapturedStdout out;
  RecordedExport exporter({{0, ""}, {1, ""}});
  EXPECT_EQ(exporter.Export({"def.ini", "bin", "out", ".txt"}), EXPORT_FAILED);
  EXPECT_EQ(out.text(), Crlf(ComposeMessage(MSG_COMMAND_FAILED, {"del tmp.bin"})));
  EXPECT_FALSE(FileExists("tmp.bin"));
}

// Another export in the same folder makes its own "tmp.bin" as soon as this one's is gone.  The
// export removes only the file it made, after its del as when it unwinds; where the system keeps
// a deleted file's name while it is held open (Windows), the other export cannot make its own
// before this one has let its file go.
TEST(ExportCommand, NeverRemovesTheDescriptorFileOfAnotherExport) {
  ScopedTempDir dir;
  WriteBytes("def.ini", "[ITEM]\nINT 8\n");
  testing::MakeDirectory("out");
  const std::string theirs = "the other export's descriptor";
  struct {
    const char* swappingLine;  // the line during which the other export makes its tmp.bin
    int status;                // the status of that line; the others succeed and print nothing
    bool unwinds;              // whether the line then runs out of memory
    int result;                // of the export, when it does not unwind
  } cases[] = {
      {"del tmp.bin", 0, false, EXPORT_OK},
      {"del tmp.bin", 1, false, EXPORT_FAILED},
      {"velk velk2csv", 0, true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.swappingLine) + (c.unwinds ? ", unwinding" : ""));
    bool made = false;
    bool refused = false;  // because ours was still in the way
    SetCommandRunnerForTesting([&](std::string_view line) {
      if (line.substr(0, std::string_view(c.swappingLine).size()) == c.swappingLine) {
        EXPECT_EQ(std::remove("tmp.bin"), 0);
        SystemError error;
        std::FILE* other = CreateForWriting("tmp.bin", &refused, &error);
        made = other != nullptr && WriteAndClose(other, theirs.data(), theirs.size(), &error);
        if (c.unwinds) throw std::bad_alloc();
        return c.status;
      }
      return 0;
    });
    const char* args[] = {"vkd2csv", "def.ini", "bin", "out", ".txt", nullptr};
    CapturedStdout out;
    if (c.unwinds) {
      EXPECT_THROW(ExportCommand(5, args), std::bad_alloc);
    } else {
      EXPECT_EQ(ExportCommand(5, args), c.result);
    }
    SetCommandRunnerForTesting(nullptr);
    EXPECT_TRUE(made || refused);
    if (made) {
      EXPECT_EQ(ReadBytes("tmp.bin"), theirs);
      std::remove("tmp.bin");
    } else {
      EXPECT_FALSE(FileExists("tmp.bin"));
    }
    EXPECT_EQ(FilesIn("out"),
              c.unwinds ? std::set<std::string>{} : std::set<std::string>{"ITEM.txt"});
    std::remove("out/ITEM.txt");
  }
}

// Running out of memory unwinds the export from wherever it is: its own files must go with it,
// and the text files stay as they were (those of the sections already done as they were made).
TEST(ExportCommand, RunningOutOfMemoryLeavesNoTemporaryBehind) {
  ScopedTempDir dir;
  WriteBytes("def.ini", ITEM_MAP_LAYOUT);
  testing::MakeDirectory("out");
  struct {
    const char* failingLine;  // the first line that runs out of memory
    std::string itemText;     // what the text files hold afterwards
    std::string mapText;
  } cases[] = {
      {"velk velk2csv tmp.bin \"bin\\ITEM.BIN\"", "old item\r\n", "old map\r\n"},
      {"velk velk2csv tmp.bin \"bin\\MAP.BIN\"", "item\r\n", "old map\r\n"},
      {"del tmp.bin", "item\r\n", "item\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.failingLine);
    WriteBytes("out/ITEM.txt", "old item\r\n");
    WriteBytes("out/MAP.txt", "old map\r\n");
    // The lines that come before the failing one run as a child that printed "item" would.
    SetCommandRunnerForTesting([&c](std::string_view line) {
      if (line.substr(0, std::string_view(c.failingLine).size()) == c.failingLine) {
        EXPECT_TRUE(FileExists("tmp.bin"));
        throw std::bad_alloc();
      }
      std::size_t target = line.find("> \"");
      if (target != std::string_view::npos) {
        target += 3;
        WriteBytes(PathAsOpened(line.substr(target, line.find('"', target) - target)), "item\r\n");
      }
      return 0;
    });
    const char* args[] = {"vkd2csv", "def.ini", "bin", "out", ".txt", nullptr};
    CapturedStdout out;
    EXPECT_THROW(ExportCommand(5, args), std::bad_alloc);
    SetCommandRunnerForTesting(nullptr);
    EXPECT_EQ(FilesIn("out"), (std::set<std::string>{"ITEM.txt", "MAP.txt"}));
    EXPECT_EQ(ReadBytes("out/ITEM.txt"), c.itemText);
    EXPECT_EQ(ReadBytes("out/MAP.txt"), c.mapText);
    EXPECT_FALSE(FileExists("tmp.bin"));
  }
}

// Whichever allocation fails, the files the export made go, and every text file holds either
// what it held or its section's whole new text.
TEST(ExportCommand, AnyAllocationThatFailsLeavesNoTemporaryBehind) {
  ScopedTempDir dir;
  WriteBytes("def.ini", ITEM_MAP_LAYOUT);
  testing::MakeDirectory("out");
  // The stand-in child's own allocations never fail.
  SetCommandRunnerForTesting([](std::string_view line) {
    long left = testing::FailAllocationAfter(-1);
    std::size_t target = line.find("> \"");
    if (target != std::string_view::npos) {
      target += 3;
      WriteBytes(PathAsOpened(line.substr(target, line.find('"', target) - target)), "new\r\n");
    }
    testing::FailAllocationAfter(left);
    return 0;
  });
  for (long failing = 0;; ++failing) {
    SCOPED_TRACE("allocation " + std::to_string(failing));
    WriteBytes("out/ITEM.txt", "old\r\n");
    WriteBytes("out/MAP.txt", "old\r\n");
    const char* args[] = {"vkd2csv", "def.ini", "bin", "out", ".txt", nullptr};
    long unused;  // of the allocations allowed: none once one failed
    {
      CapturedStdout out;
      testing::FailAllocationAfter(failing);
      try {
        ExportCommand(5, args);
      } catch (const std::bad_alloc&) {
      }
      unused = testing::FailAllocationAfter(-1);
    }
    EXPECT_EQ(FilesIn("out"), (std::set<std::string>{"ITEM.txt", "MAP.txt"}));
    for (const char* text : {"out/ITEM.txt", "out/MAP.txt"}) {
      std::string held = ReadBytes(text);
      EXPECT_TRUE(held == "old\r\n" || held == "new\r\n") << text << ": " << held;
    }
    EXPECT_FALSE(FileExists("tmp.bin"));
    if (unused >= 0) break;  // the export ran to its end
  }
  SetCommandRunnerForTesting(nullptr);
}

}  // namespace
}  // namespace velk
