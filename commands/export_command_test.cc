#include "commands/export_command.h"

#include <cctype>
#include <filesystem>
#include <iterator>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "gtest/gtest.h"
#include "layout/section_index.h"
#include "messages/messages.h"
#include "messages/reason.h"
#include "platform/child_process.h"
#include "platform/path_bytes.h"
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
  std::string line;        // the temporary's own name given as ".velk-*.tmp"
  std::string descriptor;  // what "tmp.bin" held when the line ran; "-" when there was none
};

// What the stand-in child does: its status, and what it prints into the line's target.
struct Answer {
  // A constructor rather than an aggregate: g++ 12 at -O2 takes the brace-initialised string of
  // an aggregate in a table for uninitialised and fails the warnings-as-errors build.
  Answer(int childStatus = 0, std::string childOutput = "")
      : status(childStatus), output(std::move(childOutput)) {}
  int status;
  std::string output;
};

// The line's redirection target, as the interpreter would open it.
std::string TargetOf(std::string_view line) {
  std::size_t start = line.find("> \"");
  if (start == std::string_view::npos) return "";
  start += 3;
  return ToPosixPath(line.substr(start, line.find('"', start) - start));
}

// line with each temporary's name, NAME.velk-PID-N-N.tmp, written NAME.velk-*.tmp: the numbers
// differ from run to run.
std::string MaskTemporaryNames(std::string line) {
  static const std::string MARK = ".velk-";
  static const std::string END = ".tmp";
  for (std::size_t at = line.find(MARK); at != std::string::npos; at = line.find(MARK, at + 1)) {
    std::size_t p = at + MARK.size();
    int numbers = 0;
    while (numbers < 3 && p < line.size() && std::isdigit(static_cast<unsigned char>(line[p]))) {
      while (p < line.size() && std::isdigit(static_cast<unsigned char>(line[p]))) ++p;
      ++numbers;
      if (numbers < 3 && p < line.size() && line[p] == '-') ++p;
    }
    if (numbers == 3 && line.compare(p, END.size(), END) == 0) {
      line.replace(at + MARK.size(), p - at - MARK.size(), "*");
    }
  }
  return line;
}

// Records every command line the export runs instead of running it, with the descriptor file
// the line would have found, and answers each with the next of answers (success and "" once
// they run out), writing the answer's output into the line's target as a child would.
class RecordedExport {
 public:
  explicit RecordedExport(std::vector<Answer> childAnswers = {})
      : answers(std::move(childAnswers)) {
    SetCommandRunnerForTesting([this](std::string_view line) {
      runs.push_back({MaskTemporaryNames(std::string(line)),
                      FileExists("tmp.bin") ? ReadBytes("tmp.bin") : "-"});
      Answer answer;
      if (!this->answers.empty()) {
        answer = this->answers.front();
        this->answers.erase(this->answers.begin());
      }
      std::string target = TargetOf(line);
      if (!target.empty()) WriteBytes(target, answer.output);
      return answer.status;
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
  std::vector<Answer> answers;
};

void ExpectRuns(const std::vector<Run>& actual, const std::vector<Run>& expected) {
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(actual[i].line, expected[i].line);
    EXPECT_EQ(actual[i].descriptor, expected[i].descriptor);
  }
}

// The files directly in directory, which shows a temporary left behind.
std::set<std::string> FilesIn(const std::string& directory) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

TEST(ExportCommand, RunsOneDumpPerSectionThenDeletesTheDescriptor) {
  ScopedTempDir dir;
  WriteBytes("def.ini", LAYOUT);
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

// A section whose child failed keeps its text file as it was, and the message shows why.
TEST(ExportCommand, FailedSectionKeepsItsTextFileAndTheOthersStillRun) {
  ScopedTempDir dir;
  WriteBytes("def.ini", LAYOUT);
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

// "tmp.bin" already there is another export's, running in the same folder, or the user's: it is
// never written nor deleted, and nothing else is written either.
TEST(ExportCommand, ExistingDescriptorFileStopsBeforeAnythingIsWritten) {
  ScopedTempDir dir;
  WriteBytes("def.ini", LAYOUT);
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
