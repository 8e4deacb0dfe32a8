#include "platform/command_words.h"

#include "platform/path_bytes.h"

namespace velk {
namespace {

constexpr unsigned char MIN_TRAIL_BYTE = 0x40;

}  // namespace

bool StripLineEnd(std::string_view line, std::string_view* text) {
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  *text = line;
  return line.find_first_of("\r\n") == std::string_view::npos;
}

CommandLineError SplitCommandLine(std::string_view fullLine, CommandWords* out) {
  *out = CommandWords();
  std::string_view line;
  if (!StripLineEnd(fullLine, &line)) return CommandLineError::LINE_BREAK_INSIDE;

  std::string word;
  bool inWord = false;  // a quote starts a word even when nothing follows it
  bool quoted = false;
  bool targetNext = false;
  auto endWord = [&]() {
    if (!inWord) return;
    if (targetNext) {
      out->target = word;
      targetNext = false;
    } else {
      out->words.push_back(word);
    }
    word.clear();
    inWord = false;
  };

  // The second byte of a double-byte character is never a quote or an operator: ポ is 0x83 0x7C,
  // and 0x7C is '|'.  No second byte is below 0x40, so a lead byte before a blank, a quote, '<',
  // '>' or '&' stands alone and the syntax byte keeps its meaning.
  LeadByteTest isLead = LeadByteTestFor(line);
  for (std::size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (isLead(static_cast<unsigned char>(c)) && i + 1 < line.size() &&
        static_cast<unsigned char>(line[i + 1]) >= MIN_TRAIL_BYTE) {
      word.append(line, i, 2);
      inWord = true;
      ++i;
    } else if (c == '"') {
      quoted = !quoted;
      inWord = true;
    } else if (quoted) {
      word.push_back(c);
    } else if (c == ' ' || c == '\t') {
      endWord();
    } else if (c == '>') {
      endWord();
      if (targetNext) return CommandLineError::MISSING_TARGET;
      if (i + 1 < line.size() && line[i + 1] == '>') return CommandLineError::APPEND_REDIRECTION;
      if (out->redirected) return CommandLineError::SECOND_REDIRECTION;
      out->redirected = true;
      targetNext = true;
    } else if (c == '<' || c == '|' || c == '&') {
      return CommandLineError::UNSUPPORTED_OPERATOR;
    } else {
      word.push_back(c);
      inWord = true;
    }
  }
  endWord();
  if (targetNext) return CommandLineError::MISSING_TARGET;
  return CommandLineError::NONE;
}

bool IsDelWord(std::string_view word) {
  if (word.size() != 3) return false;
  for (std::size_t i = 0; i < 3; ++i) {
    char c = word[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != "del"[i]) return false;
  }
  return true;
}

std::vector<std::string> ProgramCandidates(std::string_view word, std::string_view pathVariable) {
  std::string native = ToPosixPath(word);
  if (native.find('/') != std::string::npos) return {native};
  std::vector<std::string> candidates;
  while (!pathVariable.empty()) {
    std::size_t colon = pathVariable.find(':');
    std::string_view entry = pathVariable.substr(0, colon);
    // An empty entry, ".", "bin": each is taken against the current directory.
    if (!entry.empty() && entry.front() == '/') {
      std::string path(entry);
      if (path.back() != '/') path.push_back('/');
      candidates.push_back(path + native);
    }
    if (colon == std::string_view::npos) break;
    pathVariable.remove_prefix(colon + 1);
  }
  return candidates;
}

}  // namespace velk
