// The POSIX command-line splitter over any line, and the program search over any word and PATH.
//
// Besides surviving every input: a line that splits must split again into the same words when
// they are written back quoted, and every place searched for a program must end in its name.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/command_words.h"
#include "platform/path_bytes.h"

namespace velk {
namespace {

std::string Quoted(const std::string& word) { return "\"" + word + "\""; }

void SplitOne(std::string_view line) {
  CommandWords words;
  if (SplitCommandLine(line, &words) != CommandLineError::NONE) return;
  fuzz::Check(!words.redirected || line.find('>') != std::string_view::npos,
              "a redirection without '>'");
  std::string again;
  for (const std::string& word : words.words) {
    fuzz::Check(word.find('"') == std::string::npos, "a quote left in a word");
    again += (again.empty() ? "" : " ") + Quoted(word);
  }
  if (words.redirected) again += " >" + Quoted(words.target);
  again += "\n";
  CommandWords split;
  fuzz::Check(SplitCommandLine(again, &split) == CommandLineError::NONE,
              "quoted words do not split again");
  fuzz::Check(split.words == words.words && split.redirected == words.redirected &&
                  split.target == words.target,
              "quoted words split into other words");
}

void SearchOne(std::string_view word, std::string_view pathVariable) {
  std::string native = ToPosixPath(word);
  std::vector<std::string> candidates = ProgramCandidates(word, pathVariable);
  for (const std::string& candidate : candidates) {
    fuzz::Check(candidate.size() >= native.size() &&
                    candidate.compare(candidate.size() - native.size(), native.size(), native) == 0,
                "a place searched that is not the program's name");
    // A bare program word is looked for from the root only: never in the current directory.
    fuzz::Check(native.find('/') != std::string::npos || candidate.front() == '/',
                "a place searched relative to the current directory");
  }
}

}  // namespace
}  // namespace velk

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  velk::SplitOne(input);
  std::size_t cut = input.find('\0');
  if (cut != std::string_view::npos) {
    velk::SearchOne(input.substr(0, cut), input.substr(cut + 1));
  }
  velk::IsDelWord(input);
  return 0;
}
