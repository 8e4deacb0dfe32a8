// The command "vkdcheck": would every record file of a data set come back bit for bit through
// its text?
//
//   vkdcheck layoutFile recordDirectory recordExtension
//
// For each section N of the layout file, recordDirectory\N plus recordExtension is dumped to text
// and packed back in memory, record by record, with the dump's printer and the import's packing
// of a line (record_printer.h, line_packing.h): what the round trip would change is found by
// making it, not by a second set of rules.  Each field that would not survive is reported with
// the file, the record and the field, its type and the reason; the layout file's rows that most
// likely do not say what was meant are reported too.  Nothing is written.

#ifndef VELK_COMMANDS_CHECKS_RECORD_CHECK_COMMAND_H_
#define VELK_COMMANDS_CHECKS_RECORD_CHECK_COMMAND_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "commands/record_printer.h"
#include "record/field_plan.h"

namespace velk {

// What a round trip would change, at a field, at a record or in the whole file.
struct RecordFinding {
  std::uint64_t record;  // from 1; 0 for the whole file
  std::size_t field;     // from 1; 0 for the record or the file
  FieldCode code;        // the field's
  std::string reason;    // a FINDING_ text filled in (messages/check_messages.h)
  std::string was;       // the field's value, control bytes written as \t, \n, \r, \xNN
  std::string back;      // what comes back in its place, written the same way
};

// Makes the round trip of one record file's records, in order, a batch at a time.  The quote
// state of the text lasts from record to record, as the import's does, and a byte 1A in the text
// ends it there, as text mode does; a record whose text holds a line feed is checked by its
// first line, the lines after it only carrying the quote state on, as they would in the import.
class RecordChecker {
 public:
  using Sink = std::function<void(const RecordFinding&)>;

  // How the records are taken; both report the same.  EVERY_RECORD makes the round trip of each.
  // PLAIN_SKIPPED first looks at a record's CHAR bytes alone: when none holds a byte the text
  // treats apart (a separator, a quote, a line end, a byte 1A, a '#' at its start, a byte after a
  // 0 byte), its text is plain, and a plain text packs back to the same bits, integers included,
  // so only the other records make the round trip.  The first record of a file always makes it
  // (a byte order mark), and so does every record while a quote is open.
  enum class Loop { EVERY_RECORD, PLAIN_SKIPPED };

  RecordChecker(const FieldPlan& fieldPlan, Sink sink, Loop loop = Loop::PLAIN_SKIPPED);

  // Checks every record that starts in the first bytes bytes of stream, the next records of the
  // file; a record cut short by the end of the file reads its missing bits as 0.  Requires: bytes
  // a whole number of groups except at the end of the file, and the stream readable
  // STREAM_PADDING_BYTES past them.
  void Check(const std::uint8_t* stream, std::size_t bytes);

  // Ends the file of fileBytes bytes: reports a last record that the file cuts short, or a file
  // that holds bytes but records of no width.
  void Finish(std::uint64_t fileBytes);

  std::uint64_t records() const { return checked; }

  // True after a byte 1A ended the text: the later records are not checked.
  bool ended() const { return textEnded; }

 private:
  // Counts the whole records from stream bit recordStart on, up to bit end, whose text is plain,
  // and returns the start of the first that is not, or of the record that end cuts short.
  std::size_t SkipPlainRecords(const std::uint8_t* stream, std::size_t recordStart,
                               std::size_t end);
  bool IsPlain(const std::uint8_t* stream, std::size_t recordStart) const;

  // The record at stream bit recordStart, of which bitsThere bits are in the file.
  void CheckRecord(const std::uint8_t* stream, std::size_t recordStart, std::size_t bitsThere);
  std::string Reason(std::size_t field, int quoteBefore, std::size_t lines) const;
  std::string Shown(const PlannedField& field, const std::uint8_t* stream) const;

  // A CHAR field as the plain test reads it.
  struct CharField {
    std::size_t bitOffset;
    int bytes;
  };

  const FieldPlan& plan;
  RecordPrinter printer;
  Sink sink;
  bool skipPlain;                      // Loop::PLAIN_SKIPPED, where the plain test applies
  std::vector<CharField> charFields;   // those of at least one byte, in record order
  std::vector<std::uint8_t> original;  // the record alone at bit 0, as the printer reads it
  std::vector<std::uint8_t> packed;    // what its text packs back into
  std::vector<std::uint8_t> spare;     // where the lines after a record's first one are packed
  std::unique_ptr<char[]> text;        // the record's text
  std::string line;                    // one line of it as text mode reads it
  std::uint64_t checked = 0;
  int quote = 0;
  std::uint64_t quoteOpenedBy = 0;  // the record whose text left the quote open
  bool textEnded = false;
  bool markSkipped = false;  // the first record's text starts as a byte order mark does
};

// The handler of "vkdcheck"; args[0] is the command word.  Prints the layout file's doubtful rows
// (layout/layout_doubts.h), every finding and a summary line, which counts every record file
// that could be opened and the records checked of it, those before a failed read too.  Returns
// CHECK_CLEAN when there was nothing to report, CHECK_FINDINGS when there was, CHECK_TROUBLE when a
// check could not be made (fewer than three arguments, a layout file that cannot be loaded or has
// problems, a refused section name, a record file that cannot be opened or read; each is reported
// and the other sections are still checked).
int RecordCheckCommand(int count, const char* const* args);

}  // namespace velk

#endif  // VELK_COMMANDS_CHECKS_RECORD_CHECK_COMMAND_H_
