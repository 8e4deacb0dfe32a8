/*
 * Stands in for the child processes of an export under test. Constructing a RecordedExport
 * installs a command runner that logs each line with the bytes of "tmp.bin" at that moment, then
 * plays the next queued answer into the line's redirection target. Export drives the real command
 * through that runner, and ExpectRuns compares the log with what a test expects.
 */
#include "commands/export_test_support.h"

#include <cctype>
#include <filesystem>
#include <string_view>

#include "commands/export_command.h"
#include "gtest/gtest.h"
#include "platform/child_process.h"
#include "platform/path_bytes.h"
#include "tests/test_support.h"

namespace velk {
namespace testing {
namespace {

// The line's redirection target, as the interpreter would open it.
std::string TargetOf(std::string_view line) {
  // A line with no quoted redirection, such as "del tmp.bin", gives "", and the runner then writes
  // no file.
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
      // The dash is skipped only between numbers, so after the third p rests where ".tmp" must
      // follow: "ITEM.txt.velk-71-0-2.tmp" becomes "ITEM.txt.velk-*.tmp".
      if (numbers < 3 && p < line.size() && line[p] == '-') ++p;
    }
    if (numbers == 3 && line.compare(p, END.size(), END) == 0) {
      line.replace(at + MARK.size(), p - at - MARK.size(), "*");
    }
  }
  return line;
}

}  // namespace

RecordedExport::RecordedExport(std::vector<Answer> childAnswers)
    : answers(std::move(childAnswers)) {
  // The runner holds this, so it must be removed before the object dies.
  SetCommandRunnerForTesting([this](std::string_view line) {
    runs.push_back({MaskTemporaryNames(std::string(line)),
                    FileExists("tmp.bin") ? ReadBytes("tmp.bin") : "-"});
    Answer answer;
    if (!answers.empty()) {
      answer = answers.front();
      answers.erase(answers.begin());
    }
    std::string target = TargetOf(line);
    if (!target.empty()) WriteBytes(target, answer.output);
    return answer.status;
  });
}

RecordedExport::~RecordedExport() { SetCommandRunnerForTesting(nullptr); }

int RecordedExport::Export(std::vector<const char*> args) {
  args.insert(args.begin(), "vkd2csv");
  // The closing null is left out of the count: four arguments give argc 5.
  args.push_back(nullptr);
  return ExportCommand(static_cast<int>(args.size()) - 1, args.data());
}

void ExpectRuns(const std::vector<Run>& actual, const std::vector<Run>& expected) {
  // A count mismatch returns here, which keeps the indexing below in bounds.
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(actual[i].line, expected[i].line);
    EXPECT_EQ(actual[i].descriptor, expected[i].descriptor);
  }
}

std::set<std::string> FilesIn(const std::string& directory) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

}  // namespace testing
}  // namespace velk
