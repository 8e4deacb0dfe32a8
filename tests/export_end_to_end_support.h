// What the export's end-to-end tests share: the environment the child velk runs in and the
// listing of what an export left.

#ifndef VELK_TESTS_EXPORT_END_TO_END_SUPPORT_H_
#define VELK_TESTS_EXPORT_END_TO_END_SUPPORT_H_

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

namespace velk {
namespace testing {

// The child velk is found without help: cmd.exe gets a PATH that ends with the running
// program's directory, our own interpreter falls back on the running program.  PATH holds no
// velk, so none installed on the machine can stand in for the one under test (on Windows it
// keeps the system's folders, where cmd.exe is).
inline std::string PathForTheChild() {
#ifdef _WIN32
  const char* old = std::getenv("PATH");
  return old != nullptr ? old : "";
#else
  return "/nonexistent";
#endif
}

// Every file and folder below directory, by its path from there with '/' between names.
inline std::set<std::string> FilesUnder(const std::string& directory) {
  std::set<std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(directory)) {
    // Lexically: a link is listed by its own name, not by where it leads.
    files.insert(entry.path().lexically_relative(directory).generic_string());
  }
  return files;
}

inline constexpr char TWO_SECTION_LAYOUT[] =
    "# two sections, one of them without its record file\n"
    "[ITEM]\n"
    "INT 8\n"
    "CHAR 2\n"
    "[MAP]\n"
    "INT -4\n"
    "INT 4\n";

}  // namespace testing
}  // namespace velk

#endif  // VELK_TESTS_EXPORT_END_TO_END_SUPPORT_H_
