// velk2csv: prints a record file as text, one line per record.

#ifndef VELK_COMMANDS_DUMP_COMMAND_H_
#define VELK_COMMANDS_DUMP_COMMAND_H_

namespace velk {

constexpr int DUMP_OK = 0;
constexpr int DUMP_WRONG_ARGUMENTS = 1;  // silent
constexpr int DUMP_DESCRIPTOR_UNOPENED = 2;
constexpr int DUMP_RECORDS_UNOPENED = 3;
constexpr int DUMP_DESCRIPTOR_INVALID = 4;  // a field code no reader can serve, or no whole width
constexpr int DUMP_RECORDS_UNREADABLE = 5;

// velk2csv descriptorFile recordFile.  args[0] is the command word and count includes it.
// Prints every record of the record file on standard output: its fields in descriptor order,
// integers in decimal and CHAR fields as their bytes up to the first 0, separated by tabs, each
// record ended by a line feed.  A last record cut short by the end of the file is printed with
// its missing bits read as 0.  Returns one of the DUMP_ results; each failure but the first
// prints its message.
int DumpCommand(int count, const char* const* args);

}  // namespace velk

#endif  // VELK_COMMANDS_DUMP_COMMAND_H_
