// The command "csvcheck": would every text file of a data set pack without loss?
//
//   csvcheck layoutFile textDirectory textExtension
//
// For each section N of the layout file, textDirectory\N plus textExtension is read as the import
// reads it, with its own field scanner and number parser, and each place where the records
// would not hold what the text says is reported as FILE:LINE:COLUMN: reason.  Nothing is written.

#ifndef VELK_COMMANDS_CHECKS_TEXT_CHECK_COMMAND_H_
#define VELK_COMMANDS_CHECKS_TEXT_CHECK_COMMAND_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "record/descriptor.h"

namespace velk {

// One place in a text file where packing would lose or change what the text says.  Lines and
// columns count from 1; columns count bytes, as the file holds them.
struct TextFinding {
  std::uint64_t line;
  std::size_t column;
  std::string reason;  // a FINDING_ text filled in (messages/check_messages.h)
};

// Checks the lines of one text file against descriptor, in order, as the import would pack them:
// the quote state lasts from line to line, as the import's does.  Findings:
//   an integer that is not a number, or out of its field's range (with the value it packs as);
//   a CHAR text longer than its field (with what it packs as);
//   more or fewer fields than the section has, an empty line;
//   a field that begins with '#' or a carriage return (it and the later fields pack empty);
//   a 0 byte, a byte 0x1A with more after it; a double quote inside a field, or one left open at
//   the end of a line (reported where it opened, once it closes or the text ends); a byte order
//   mark on the first line.
// Lines that begin inside an open quote are reported only through that quote.
class TextChecker {
 public:
  using Sink = std::function<void(const TextFinding&)>;

  // Requires: HasValidFieldCodes(descriptor).
  TextChecker(const RecordDescriptor& descriptor, Sink sink);

  // The next line as text mode reads it, its LF included when it has one.
  void CheckLine(const std::string& line);

  // Ends the text: reports a quote still open.
  void Finish();

  // Reports that the text ended at a byte 0x1A with more bytes after it, which text mode never
  // reads: at the place after the last line given.
  void EndOfTextByteWithBytesAfter();

  std::uint64_t lines() const { return lineNumber; }

 private:
  void CheckFields(const char* base, std::size_t size);
  // After the line at base, of size bytes, gave given fields up to cursor, the last of them
  // ended by a separator when separated: too many fields, too few, or an empty line.
  void CheckFieldCount(const char* base, std::size_t size, const char* cursor, std::size_t given,
                       bool separated);
  // The field whose bytes from raw, its separator left out, give text, found at column.  False
  // when it leaves a quote open, which is reported where it opened.
  bool CheckField(FieldCode code, const char* raw, std::size_t rawLength, std::string_view text,
                  std::size_t column);
  // The fields after the section's that the line at cursor holds.
  std::size_t FieldsAfter(const char* cursor) const;
  void CheckInt(FieldCode code, std::string_view text, std::size_t column);
  void CheckChar(FieldCode code, std::string_view text, std::size_t column);
  void Add(std::size_t column, std::string reason);

  std::vector<FieldCode> codes;
  Sink sink;
  std::uint64_t lineNumber = 0;
  int quote = 0;
  std::uint64_t openLine = 0;  // where the quote that is open began, when one is
  std::size_t openColumn = 0;
  std::size_t scanned = 0;  // bytes of the last line the scan went over
  std::size_t lastLineSize = 0;
  bool lastLineEnded = true;  // the last line given ended with its LF (or none was given)
};

// The handler of "csvcheck"; args[0] is the command word.  Prints every finding, then a summary
// line.  Returns CHECK_CLEAN when there was no finding, CHECK_FINDINGS when there was,
// and CHECK_TROUBLE when a check could not be made (fewer than three arguments, a layout file
// that cannot be loaded or has problems, a refused section name, a text file that cannot be read;
// each is reported and the other sections are still checked).
int TextCheckCommand(int count, const char* const* args);

}  // namespace velk

#endif  // VELK_COMMANDS_CHECKS_TEXT_CHECK_COMMAND_H_
