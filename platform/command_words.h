// The command lines the program hands its interpreter, read the way the Windows command
// interpreter reads them, for the small interpreter of our own that runs them on POSIX systems:
// words, double quotes, one "> target" redirection of standard output.  Only string work lives
// here, so that it is built and tested on every platform.

#ifndef VELK_PLATFORM_COMMAND_WORDS_H_
#define VELK_PLATFORM_COMMAND_WORDS_H_

#include <string>
#include <string_view>
#include <vector>

namespace velk {

enum class CommandLineError {
  NONE,
  LINE_BREAK_INSIDE,     // a CR or LF before the line's own final LF
  MISSING_TARGET,        // ">" with no word after it
  SECOND_REDIRECTION,    // more than one ">"
  APPEND_REDIRECTION,    // ">>"
  UNSUPPORTED_OPERATOR,  // "<", "|" or "&" outside quotes
};

struct CommandWords {
  std::vector<std::string> words;  // the program word first; quotes removed
  bool redirected = false;
  std::string target;  // standard output goes here when redirected, quotes removed
};

// Sets *text to line without its final LF.  Returns false when another CR or LF is inside it:
// the Windows interpreter would end the command there, so such a line is refused everywhere.
bool StripLineEnd(std::string_view line, std::string_view* text);

// Splits line into *out.  Words are separated by spaces and tabs; a double quote toggles quoting
// and is dropped, so ab"c d"e is the one word abc de and "" an empty word.  An unclosed quote
// runs to the end of the line.  Outside quotes ">" ends the current word and the next word is
// the redirection target, with or without a blank between them.  A backslash is an ordinary
// character, so Windows paths keep theirs.  Double-byte characters are read as path_bytes.h
// reads names: their second byte is part of the character, whatever its value.  The line goes
// through StripLineEnd first.  The operators the Windows interpreter gives other meanings to are
// refused rather than taken literally, so that no line does one thing there and another here.
// Returns NONE, or the first fault found, with *out then unspecified.
CommandLineError SplitCommandLine(std::string_view line, CommandWords* out);

// True when word names the built-in del (in any letter case, as the Windows interpreter has it).
bool IsDelWord(std::string_view word);

// The paths at which the POSIX interpreter looks for the program word, in order: the word itself
// when it holds a separator ('\' or '/', '\' translated as in path_bytes.h); otherwise the word
// in each entry of pathVariable (':'-separated) that names a directory from the root.  The
// current directory is never searched, not even through an empty or relative entry: a data set
// received from someone else may carry a program named like ours.
std::vector<std::string> ProgramCandidates(std::string_view word, std::string_view pathVariable);

}  // namespace velk

#endif  // VELK_PLATFORM_COMMAND_WORDS_H_
