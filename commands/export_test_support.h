// The export with its children recorded instead of run, for the tests of the export command.

#ifndef VELK_COMMANDS_EXPORT_TEST_SUPPORT_H_
#define VELK_COMMANDS_EXPORT_TEST_SUPPORT_H_

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace velk {
namespace testing {

inline constexpr char ITEM_MAP_LAYOUT[] =
    "[ITEM]\n"
    "INT 8\n"
    "CHAR 2\n"
    "[MAP]\n"
    "INT -4\n"
    "INT[2] 6\n";
inline const std::string ITEM_DESCRIPTOR("\x18\x00\x08\x42\x00", 5);  // 24 bits: INT 8, CHAR 2
inline const std::string MAP_DESCRIPTOR("\x10\x00\xfc\x06\x06\x00",
                                        6);  // 16 bits: INT -4, 2 x INT 6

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

// Records every command line the export runs instead of running it, with the descriptor file
// the line would have found, and answers each with the next of answers (success and "" once
// they run out), writing the answer's output into the line's target as a child would.
class RecordedExport {
 public:
  explicit RecordedExport(std::vector<Answer> childAnswers = {});
  ~RecordedExport();
  RecordedExport(const RecordedExport&) = delete;
  RecordedExport& operator=(const RecordedExport&) = delete;

  // Runs the export command with args after its word.
  int Export(std::vector<const char*> args);

  std::vector<Run> runs;

 private:
  std::vector<Answer> answers;
};

void ExpectRuns(const std::vector<Run>& actual, const std::vector<Run>& expected);

// The files directly in directory, which shows a temporary left behind.
std::set<std::string> FilesIn(const std::string& directory);

}  // namespace testing
}  // namespace velk

#endif  // VELK_COMMANDS_EXPORT_TEST_SUPPORT_H_
